#!/usr/bin/env python3
"""O Tavelo morre (SIGKILL) no meio de uma reunião e é aberto de novo com a reunião ainda no microfone:
a gravação interrompida é reparada, aparece na lista e chega ao Portal uma vez só, com o áudio que foi
gravado até a queda (AAC, 16 kHz, dois canais, cada voz no seu canal) e horários que batem com ele; e
a sessão restaurada grava o resto da reunião desde a volta, numa segunda gravação que também chega."""
import signal
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from laboratorio import (instante, Laboratorio, argumentos_do_cenario, campos_da_gravacao, conferir_tons,  # noqa: E402
                         esperar)

GRAVANDO_ANTES_DA_QUEDA = 12.0
DEPOIS_DA_VOLTA = 12.0  # a reunião segue isso depois de o Tavelo voltar a gravar
APP_DE_REUNIAO = "Zoom"


def main():
    args = argumentos_do_cenario(__doc__)
    with Laboratorio(args.compilacao, servidor=args.servidor, nome="queda") as lab:
        lab.instalar()
        lab.abrir_tavelo()
        lab.entrar()
        lab.tocar_tons(microfone_hz=440, computador_hz=1000)
        time.sleep(1)

        reuniao = lab.reuniao_falsa("zoom")
        lab.esperar_texto("Gravando", prazo=10)
        gravando_desde = time.time()
        lab.registrar("o Tavelo está gravando")
        time.sleep(GRAVANDO_ANTES_DA_QUEDA)
        queda = time.time()
        lab.encerrar_tavelo(signal.SIGKILL)
        lab.registrar("o Tavelo caiu no meio da reunião, que continua")
        assert not lab.portal.gravacoes(), "nada devia ter chegado ao Portal antes da queda"

        # De volta com a reunião no microfone: a sessão guardada conecta sozinha, a gravação
        # interrompida é reparada e enviada, e o resto da reunião é gravado desde a volta.
        reaberto = time.time()
        lab.abrir_tavelo()
        lab.esperar_texto("Gravando", prazo=20)
        lab.registrar(f"gravando de novo {time.time() - reaberto:.1f} s depois da reabertura")
        time.sleep(DEPOIS_DA_VOLTA)
        reuniao.parar()
        lab.registrar("reunião falsa terminou")
        esperar(lambda: len(lab.portal.gravacoes()) >= 2, 120, "as duas partes chegarem ao Portal local")
        lab.parar_tons()
        lab.apertar("Gravações")
        lab.esperar_texto(APP_DE_REUNIAO, prazo=20)
        time.sleep(3)  # um envio repetido apareceria aqui
        gravacoes = sorted(lab.portal.gravacoes(), key=lambda g: campos_da_gravacao(g)["inicio"])
        assert len(gravacoes) == 2, f"esperava a parte reparada e a nova, vieram {len(gravacoes)}: {gravacoes}"
        reparada, nova = gravacoes
        lab.registrar(f"gravações recebidas: {gravacoes}")

        campos = campos_da_gravacao(reparada)
        assert campos.get("origem") == "mac", f"origem: {campos.get('origem')!r}"
        inicio, fim = instante(campos["inicio"]), instante(campos["fim"])
        assert reuniao.inicio - 1 <= inicio <= gravando_desde + 1, f"inicio {campos['inicio']} fora da reunião"
        # O fim reparado é a última escrita do áudio: no máximo a queda, e perto dela.
        assert queda - 4 <= fim <= queda + 1, f"fim {campos['fim']} longe da queda ({queda:.3f})"

        m4a = conferir_tons(lab.portal.audio_da_gravacao(reparada), lab.registrar)
        # O áudio vai até o último bloco inteiro antes da queda.
        assert GRAVANDO_ANTES_DA_QUEDA - 3 <= m4a["duracao"] <= queda - reuniao.inicio + 1, \
            f"duração {m4a['duracao']:.2f} s não cabe na gravação até a queda"
        assert abs(m4a["duracao"] - (fim - inicio)) <= 2.5, \
            f"duração {m4a['duracao']:.2f} s não bate com fim - inicio = {fim - inicio:.2f} s"

        # A parte nova começa logo depois da volta e vai até o fim da reunião.
        campos = campos_da_gravacao(nova)
        inicio, fim = instante(campos["inicio"]), instante(campos["fim"])
        # Os instantes guardados têm segundos inteiros (a fração é cortada): um segundo de folga.
        assert reaberto - 1 <= inicio <= reaberto + 12, f"inicio da parte nova {campos['inicio']} longe da reabertura"
        assert reuniao.fim - 1 <= fim <= reuniao.fim + 7, f"fim da parte nova {campos['fim']} longe do fim"
        m4a = conferir_tons(lab.portal.audio_da_gravacao(nova), lab.registrar)
        assert abs(m4a["duracao"] - (fim - inicio)) <= 1.1, \
            f"parte nova: duração {m4a['duracao']:.2f} s não bate com fim - inicio = {fim - inicio:.2f} s"
        lab.registrar("ok")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""O Tavelo morre (SIGKILL) no meio de uma reunião e é aberto de novo: a gravação interrompida é
reparada, aparece na lista e chega ao Portal uma vez só, com o áudio que foi gravado até a queda
(AAC, 16 kHz, dois canais, cada voz no seu canal) e horários que batem com ele."""
import signal
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from laboratorio import (instante, Laboratorio, argumentos_do_cenario, campos_da_gravacao, conferir_tons,  # noqa: E402
                         esperar)

GRAVANDO_ANTES_DA_QUEDA = 12.0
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
        reuniao.parar()
        lab.registrar("o Tavelo caiu no meio da reunião")
        assert not lab.portal.gravacoes(), "nada devia ter chegado ao Portal antes da queda"

        # De volta: a sessão guardada conecta sozinha, a gravação é reparada, listada e enviada.
        lab.abrir_tavelo()
        esperar(lambda: lab.portal.gravacoes(), 120, "a gravação reparada chegar ao Portal local")
        lab.parar_tons()
        lab.apertar("Gravações")
        lab.esperar_texto(APP_DE_REUNIAO, prazo=20)
        gravacao = lab.portal.unica_gravacao()
        lab.registrar(f"gravação recebida: {gravacao}")

        campos = campos_da_gravacao(gravacao)
        assert campos.get("origem") == "mac", f"origem: {campos.get('origem')!r}"
        inicio, fim = instante(campos["inicio"]), instante(campos["fim"])
        assert reuniao.inicio - 1 <= inicio <= gravando_desde + 1, f"inicio {campos['inicio']} fora da reunião"
        # O fim reparado é a última escrita do áudio: no máximo a queda, e perto dela.
        assert queda - 4 <= fim <= queda + 1, f"fim {campos['fim']} longe da queda ({queda:.3f})"

        m4a = conferir_tons(lab.portal.audio_da_gravacao(gravacao), lab.registrar)
        # O áudio vai até o último bloco inteiro antes da queda.
        assert GRAVANDO_ANTES_DA_QUEDA - 3 <= m4a["duracao"] <= queda - reuniao.inicio + 1, \
            f"duração {m4a['duracao']:.2f} s não cabe na gravação até a queda"
        assert abs(m4a["duracao"] - (fim - inicio)) <= 2.5, \
            f"duração {m4a['duracao']:.2f} s não bate com fim - inicio = {fim - inicio:.2f} s"
        lab.registrar("ok")


if __name__ == "__main__":
    main()

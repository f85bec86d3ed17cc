#!/usr/bin/env python3
"""A reunião já está no microfone quando a pessoa aperta "Entrar": a gravação começa logo que a conta
conecta (sem esperar a chave das gravações chegar do chaveiro, e sem alerta do chaveiro na tela em
momento algum), cobre a reunião até o fim e chega ao Portal uma vez só, com horários que batem com o
áudio."""
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from laboratorio import (instante, Laboratorio, argumentos_do_cenario, campos_da_gravacao,  # noqa: E402
                         conferir_continuidade, conferir_tons, esperar)

ANTES_DA_ENTRADA = 3.0    # a reunião já corre há esse tempo quando "Entrar" é apertado
DEPOIS_DA_ENTRADA = 15.0  # e segue esse tempo depois da conta conectada
# O inicio da gravação fica a no máximo isso do momento em que a conta conectou.
ATRASO_MAXIMO = 1.5
ALERTA_DO_CHAVEIRO = "Não foi possível abrir a chave das gravações"


class VigiaDeAlertas(threading.Thread):
    """Olha a tela o tempo todo e guarda qualquer texto com o alerta do chaveiro."""

    def __init__(self, lab):
        super().__init__(daemon=True)
        self.lab = lab
        self.vistos: list[str] = []
        self.parar = threading.Event()

    def run(self):
        while not self.parar.is_set():
            try:
                textos = self.lab.textos_na_tela()
            except AssertionError:
                textos = []
            self.vistos += [t for t in textos if ALERTA_DO_CHAVEIRO in t]
            self.parar.wait(0.3)


def main():
    args = argumentos_do_cenario(__doc__)
    with Laboratorio(args.compilacao, servidor=args.servidor, nome="reuniao-na-entrada") as lab:
        lab.instalar()
        lab.abrir_tavelo()
        lab.esperar_texto("Entrar", prazo=30)
        lab.tocar_tons(microfone_hz=440, computador_hz=1000)
        reuniao = lab.reuniao_falsa("zoom")
        time.sleep(ANTES_DA_ENTRADA)

        alertas = VigiaDeAlertas(lab)
        alertas.start()
        antes, conectada = lab.entrar()
        lab.esperar_texto("Gravando", prazo=10)
        lab.registrar(f"gravando {time.time() - conectada:.1f} s depois de a conta aparecer conectada")
        time.sleep(max(0.0, conectada + DEPOIS_DA_ENTRADA - time.time()))
        reuniao.parar()
        lab.registrar("reunião falsa terminou")

        esperar(lambda: lab.portal.gravacoes(), 120, "a gravação chegar ao Portal local")
        alertas.parar.set()
        alertas.join(timeout=30)
        lab.parar_tons()
        assert not alertas.vistos, f"o alerta do chaveiro apareceu na tela: {alertas.vistos[:3]}"
        gravacao = lab.portal.unica_gravacao()
        campos = campos_da_gravacao(gravacao)
        inicio, fim = instante(campos["inicio"]), instante(campos["fim"])
        lab.registrar(f"inicio {inicio - antes:+.2f} s do aperto em Entrar, conectada em {conectada - antes:+.2f} s")
        # A conta conectou entre o aperto e o texto na tela: o inicio cabe nessa janela mais o atraso
        # (os instantes guardados têm segundos inteiros: a fração cortada dá um segundo de folga).
        assert antes - 1 <= inicio <= conectada + ATRASO_MAXIMO, \
            f"inicio {campos['inicio']} fora de [{antes:.3f}, {conectada:.3f} + {ATRASO_MAXIMO}]"
        assert reuniao.fim - 1 <= fim <= reuniao.fim + 7, f"fim {campos['fim']} longe do fim da reunião"

        audio = lab.portal.audio_da_gravacao(gravacao)
        m4a = conferir_tons(audio, lab.registrar)
        conferir_continuidade(audio, lab.registrar)
        assert m4a["duracao"] >= reuniao.fim - (conectada + ATRASO_MAXIMO) - 0.5, \
            f"duração {m4a['duracao']:.2f} s não cobre a reunião desde a entrada"
        assert abs(m4a["duracao"] - (fim - inicio)) <= 1.1, \
            f"duração {m4a['duracao']:.2f} s não bate com fim - inicio = {fim - inicio:.2f} s"
        lab.registrar("ok")


if __name__ == "__main__":
    main()

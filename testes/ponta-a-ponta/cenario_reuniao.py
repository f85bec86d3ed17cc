#!/usr/bin/env python3
"""A pessoa instala o Tavelo, entra pelo navegador, tem uma reunião de 15 s no Zoom com a voz dela
(440 Hz) no microfone e a dos outros (1 000 Hz) no computador, e a gravação chega ao Portal: AAC,
16 kHz, dois canais, ~15 s, cada voz no seu canal desde o começo e sem buracos, origem e horários
certos (fim - inicio é a duração do áudio), e a gravação aparece na lista com o nome do app. Nada de
áudio claro no disco enquanto grava. Com --carga, o mesmo com a máquina ocupada."""
import signal
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from laboratorio import (instante, Laboratorio, argumentos_do_cenario, campos_da_gravacao,  # noqa: E402
                         conferir_continuidade, conferir_tons, esperar, tem_cabecalho_mp4)

DURACAO_DA_REUNIAO = 15.0
APP_DE_REUNIAO = "Zoom"  # o nome que o Tavelo dá ao processo "zoom"
# O vigia percebe o começo em até uma ronda (0,5 s) e o fim depois de 2 s de silêncio no microfone,
# mais uma ronda; com a máquina carregada, um pouco mais.
ATRASO_DO_INICIO = 4.0
ATRASO_DO_FIM = 7.0


def main():
    args = argumentos_do_cenario(__doc__)
    nome = "reuniao" + (f"-carga{args.carga}" if args.carga else "")
    with Laboratorio(args.compilacao, servidor=args.servidor, nome=nome, carga=args.carga) as lab:
        lab.instalar()
        tavelo = lab.abrir_tavelo()
        lab.entrar()
        lab.tocar_tons(microfone_hz=440, computador_hz=1000)
        time.sleep(1)  # os tons já correm quando a reunião começa

        reuniao = lab.reuniao_falsa("zoom")
        lab.esperar_texto("Gravando", prazo=ATRASO_DO_INICIO + 6)
        lab.registrar("o Tavelo está gravando")
        # No meio da reunião, nada de áudio claro no disco da pessoa.
        time.sleep(max(0.0, reuniao.inicio + DURACAO_DA_REUNIAO / 2 - time.time()))
        claros = lab.procurar_audio_claro()
        assert not claros, f"áudio claro no disco durante a gravação: {claros}"
        time.sleep(max(0.0, reuniao.inicio + DURACAO_DA_REUNIAO - time.time()))
        reuniao.parar()
        lab.registrar("reunião falsa terminou")

        esperar(lambda: lab.portal.gravacoes(), 120, "a gravação chegar ao Portal local")
        lab.parar_tons()
        gravacao = lab.portal.unica_gravacao()
        lab.registrar(f"gravação recebida: {gravacao}")

        campos = campos_da_gravacao(gravacao)
        # O Portal recebe sempre "mac" em origem; o nome do app de reunião fica na gravação, na tela.
        assert campos.get("origem") == "mac", f"origem: {campos.get('origem')!r}"
        lab.apertar("Gravações")
        lab.esperar_texto(APP_DE_REUNIAO, prazo=15)
        inicio, fim = instante(campos["inicio"]), instante(campos["fim"])
        assert reuniao.inicio - 1 <= inicio <= reuniao.inicio + ATRASO_DO_INICIO, \
            f"inicio {campos['inicio']} fora da janela da reunião ({reuniao.inicio:.3f} + {ATRASO_DO_INICIO} s)"
        assert reuniao.fim - 1 <= fim <= reuniao.fim + ATRASO_DO_FIM, \
            f"fim {campos['fim']} fora da janela do fim da reunião ({reuniao.fim:.3f} + {ATRASO_DO_FIM} s)"

        audio = lab.portal.audio_da_gravacao(gravacao)
        assert tem_cabecalho_mp4(audio), f"o arquivo recebido {audio} não tem cabeçalho MPEG-4"
        # A procura acharia o áudio claro se ele estivesse na pasta temporária da pessoa.
        plantado = lab.tmp / "plantado" / "reuniao.bin"
        plantado.parent.mkdir()
        plantado.write_bytes(audio.read_bytes())
        assert lab.procurar_audio_claro() == [plantado], lab.procurar_audio_claro()
        plantado.unlink()
        m4a = conferir_tons(audio, lab.registrar)
        # As duas fontes correm desde o começo, também com a máquina ocupada.
        conferir_continuidade(audio, lab.registrar)
        minimo = DURACAO_DA_REUNIAO - ATRASO_DO_INICIO
        maximo = DURACAO_DA_REUNIAO + ATRASO_DO_FIM
        assert minimo <= m4a["duracao"] <= maximo, f"duração {m4a['duracao']:.2f} s fora de [{minimo}, {maximo}]"
        # Os instantes guardados têm segundos inteiros; fora isso, fim - inicio é a duração do áudio.
        assert abs(m4a["duracao"] - (fim - inicio)) <= 1.1, \
            f"duração {m4a['duracao']:.2f} s não bate com fim - inicio = {fim - inicio:.2f} s"

        # O fim da sessão manda SIGTERM: o Tavelo sai pelo próprio laço, com status 0.
        lab.encerrar_tavelo(signal.SIGTERM)
        assert tavelo.returncode == 0, f"depois do SIGTERM o tavelo saiu com {tavelo.returncode}"
        lab.registrar("ok")


if __name__ == "__main__":
    main()

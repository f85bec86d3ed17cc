#!/usr/bin/env python3
"""A pessoa grava sem fone de ouvido, com "Remover o eco dos alto-falantes" no padrão (Automático; a
saída do laboratório é um sink nulo, que não diz ser fone, então a remoção roda): a voz dela (440 Hz)
no microfone, a dos outros (1 000 Hz) no computador, e os alto-falantes devolvem ao microfone o que o
computador toca (um loopback da saída para o microfone, 60 ms depois). Uma reunião no Zoom em dois
trechos: primeiro os dois falam (o eco volta o tempo todo), depois só a pessoa. A gravação chega ao
Portal com 440 Hz no canal 1 e 1 000 Hz no canal 2; no canal 1, enquanto os outros falam, o eco de
1 000 Hz fica pelo menos 20 dB abaixo da voz, a voz da pessoa com os outros falando fica no nível dela
sozinha (a remoção não a abaixa), e quando só a pessoa fala a voz passa inteira."""
import math
import statistics
import struct
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from laboratorio import Laboratorio, argumentos_do_cenario, conferir_m4a, esperar  # noqa: E402

OS_DOIS = 10.0      # segundos com os dois falando (o eco volta)
SO_A_PESSOA = 6.0   # e depois só a pessoa


def niveis_em(amostras, taxa: int, hz: float) -> list[float]:
    """Amplitude do componente de `hz` Hz em cada bloco de 100 ms (Goertzel). Um bloco não depende da
    fase dos outros: um tropeço do tocador de tons numa máquina ocupada, que salta a fase do tom, não
    apaga da medida um tom que está lá."""
    bloco = taxa // 10
    coef = 2 * math.cos(2 * math.pi * hz / taxa)
    niveis = []
    for inicio in range(0, len(amostras) - bloco + 1, bloco):
        s1 = s2 = 0.0
        for x in amostras[inicio:inicio + bloco]:
            s1, s2 = x + coef * s1 - s2, s1
        niveis.append(2 * math.sqrt(max(s1 * s1 + s2 * s2 - coef * s1 * s2, 0.0)) / bloco)
    assert niveis, "trecho curto demais para medir"
    return niveis


def canal(caminho: Path, indice: int) -> list[float]:
    pcm = subprocess.run(["ffmpeg", "-v", "error", "-i", str(caminho), "-f", "f32le", "-acodec", "pcm_f32le", "-"],
                         capture_output=True, timeout=120, check=True).stdout
    n = len(pcm) // 4
    return list(struct.unpack(f"<{n}f", pcm[: n * 4])[indice::2])


def main():
    args = argumentos_do_cenario(__doc__)
    with Laboratorio(args.compilacao, servidor=args.servidor, nome="eco") as lab:
        lab.instalar()
        tavelo = lab.abrir_tavelo()
        lab.entrar()
        # Os alto-falantes: o que sai do computador volta ao microfone.
        eco = lab._pactl("load-module", "module-loopback", "source=tavelo_saida.monitor", "sink=tavelo_voz",
                         "latency_msec=60")
        assert eco.returncode == 0, f"module-loopback: {eco.stderr}"
        lab.registrar(f"eco dos alto-falantes: loopback {eco.stdout.strip()}")
        lab.tocar_tons(microfone_hz=440, computador_hz=1000)
        time.sleep(1)

        reuniao = lab.reuniao_falsa("zoom")
        lab.esperar_texto("Gravando", prazo=15)
        time.sleep(OS_DOIS)
        lab.parar_tom_do_computador()
        lab.registrar("os outros calaram; só a pessoa fala")
        time.sleep(SO_A_PESSOA)
        reuniao.parar()
        esperar(lambda: lab.portal.gravacoes(), 120, "a gravação chegar ao Portal local")
        lab.parar_tons()
        audio = lab.portal.audio_da_gravacao(lab.portal.unica_gravacao())
        # O formato; os tons, por blocos abaixo (o canal 2 fica em silêncio no segundo trecho).
        m4a = conferir_m4a(audio)
        lab.registrar(f"m4a: {m4a}")
        assert m4a["codec"] == "aac" and m4a["taxa"] == 16000 and m4a["canais"] == 2, m4a

        # Os trechos pelo canal 2: com os outros falando, o tom deles lá; só a pessoa, silêncio.
        voz = niveis_em(canal(audio, 0), 16000, 440)
        eco = niveis_em(canal(audio, 0), 16000, 1000)
        outros = niveis_em(canal(audio, 1), 16000, 1000)
        falando = [i for i, n in enumerate(outros) if n > 0.1]
        calados = [i for i, n in enumerate(outros) if n < 0.001]
        assert len(falando) >= 30 and len(calados) >= 30, \
            f"trechos curtos demais: {len(falando)} blocos com os outros, {len(calados)} sem"
        # Com os outros: o eco, depois de o cancelador o achar (o primeiro terço do trecho fica de
        # fora), pelo décimo bloco mais alto, para um eco que volta em trechos não se esconder.
        ecos = sorted(eco[i] for i in falando[len(falando) // 3:])
        resto = ecos[9 * len(ecos) // 10]
        voz_com_os_outros = statistics.median(voz[i] for i in falando[len(falando) // 3:])
        # Só a pessoa: a voz, pela mediana, um segundo depois de os outros calarem.
        voz_sozinha = statistics.median(voz[i] for i in calados[10:])
        queda = 20 * math.log10(voz_sozinha / max(resto, 1e-9))
        lab.registrar(f"canal 1: voz sozinha {voz_sozinha:.4f}, com os outros {voz_com_os_outros:.4f}; "
                      f"eco {resto:.5f} ({queda:.1f} dB abaixo da voz)")
        assert voz_sozinha > 0.05, f"a voz da pessoa, sozinha, quase sumiu do canal 1: {voz_sozinha:.4f}"
        assert queda >= 20, f"o eco de 1 000 Hz ficou só {queda:.1f} dB abaixo da voz no canal 1"
        mudanca = 20 * math.log10(voz_com_os_outros / voz_sozinha)
        lab.registrar(f"a voz com os outros falando: {mudanca:+.2f} dB da voz sozinha")
        assert abs(mudanca) <= 1.5, f"com os outros falando, a voz da pessoa mudou {mudanca:+.2f} dB no canal 1"

        lab.encerrar_tavelo()
        assert tavelo.returncode == 0, f"o tavelo saiu com {tavelo.returncode}"
        lab.registrar("ok")


if __name__ == "__main__":
    main()

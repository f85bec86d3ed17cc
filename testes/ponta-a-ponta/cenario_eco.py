#!/usr/bin/env python3
"""A pessoa grava sem fone de ouvido, com "Remover o eco dos alto-falantes" ligada: a voz dela (440 Hz)
no microfone, a dos outros (1 000 Hz) no computador, e os alto-falantes devolvem ao microfone o que o
computador toca (um loopback da saída para o microfone, 60 ms depois). Uma reunião de 15 s no Zoom; a gravação chega ao Portal com
440 Hz no canal 1 e 1 000 Hz no canal 2, e no canal 1 o eco de 1 000 Hz fica pelo menos 20 dB abaixo
da voz da pessoa."""
import json
import math
import statistics
import struct
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from laboratorio import Laboratorio, argumentos_do_cenario, conferir_tons, esperar  # noqa: E402

DURACAO = 15.0


def niveis_em(canal, taxa: int, hz: float) -> list[float]:
    """Amplitude do componente de `hz` Hz em cada bloco de 100 ms (Goertzel). Um bloco não depende da
    fase dos outros: um tropeço do tocador de tons numa máquina ocupada, que salta a fase do tom, não
    apaga da medida um tom que está lá."""
    bloco = taxa // 10
    coef = 2 * math.cos(2 * math.pi * hz / taxa)
    niveis = []
    for inicio in range(0, len(canal) - bloco + 1, bloco):
        s1 = s2 = 0.0
        for x in canal[inicio:inicio + bloco]:
            s1, s2 = x + coef * s1 - s2, s1
        niveis.append(2 * math.sqrt(max(s1 * s1 + s2 * s2 - coef * s1 * s2, 0.0)) / bloco)
    assert niveis, "trecho curto demais para medir"
    return sorted(niveis)


def canal_do_meio(caminho: Path, canal: int) -> list[float]:
    pcm = subprocess.run(["ffmpeg", "-v", "error", "-i", str(caminho), "-f", "f32le", "-acodec", "pcm_f32le", "-"],
                         capture_output=True, timeout=120, check=True).stdout
    n = len(pcm) // 4
    amostras = struct.unpack(f"<{n}f", pcm[: n * 4])[canal::2]
    # O meio: longe do começo, quando o cancelador ainda acha o eco, e do fim.
    return list(amostras[len(amostras) // 3: 5 * len(amostras) // 6])


def main():
    args = argumentos_do_cenario(__doc__)
    with Laboratorio(args.compilacao, servidor=args.servidor, nome="eco") as lab:
        lab.instalar()
        preferencias = lab.casa / ".config" / "Tavelo" / "preferencias.json"
        preferencias.parent.mkdir(parents=True, exist_ok=True)
        preferencias.write_text(json.dumps({"removerEco": True}))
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
        time.sleep(DURACAO)
        reuniao.parar()
        esperar(lambda: lab.portal.gravacoes(), 120, "a gravação chegar ao Portal local")
        lab.parar_tons()
        audio = lab.portal.audio_da_gravacao(lab.portal.unica_gravacao())
        conferir_tons(audio, lab.registrar)

        m4a_canal1 = canal_do_meio(audio, 0)
        # A voz: a mediana dos blocos. O eco: o bloco do décimo mais alto, para um eco que volta em
        # trechos não se esconder na mediana.
        voz = statistics.median(niveis_em(m4a_canal1, 16000, 440))
        ecos = niveis_em(m4a_canal1, 16000, 1000)
        resto = ecos[9 * len(ecos) // 10]
        queda = 20 * math.log10(voz / max(resto, 1e-9))
        lab.registrar(f"canal 1: 440 Hz {voz:.4f}, 1 000 Hz {resto:.5f} ({queda:.1f} dB abaixo)")
        assert voz > 0.05, f"a voz da pessoa quase sumiu do canal 1: {voz:.4f}"
        assert queda >= 20, f"o eco de 1 000 Hz ficou só {queda:.1f} dB abaixo da voz no canal 1"

        lab.encerrar_tavelo()
        assert tavelo.returncode == 0, f"o tavelo saiu com {tavelo.returncode}"
        lab.registrar("ok")


if __name__ == "__main__":
    main()

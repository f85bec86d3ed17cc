#!/usr/bin/env python3
"""A pessoa grava sem fone de ouvido, com "Remover o eco dos alto-falantes" no padrão (Automático; a
saída do laboratório é um sink nulo, que não diz ser fone, então a remoção roda): a voz dela (440 Hz)
no microfone, a dos outros (1 000 Hz) no computador, e os alto-falantes devolvem ao microfone o que o
computador toca (um loopback da saída para o microfone, 60 ms depois, no mesmo nível). Uma reunião no
Zoom em três trechos: só os outros (o tom da pessoa calado), os dois juntos, e só a pessoa. Os outros
falam em sílabas (o tom de 1 000 Hz em rajadas de 150 ms), como uma voz: um tom contínuo não tem
começos de fala, e numa máquina ocupada um tropeço da chegada dos blocos deixaria o cancelador sem
como reachar o atraso (é o que a bancada-eco mede com fala). A gravação
chega ao Portal com 440 Hz no canal 1 e 1 000 Hz no canal 2; no canal 1, só com os outros, o eco de
1 000 Hz fica pelo menos 25 dB abaixo do que eles tocam (depois de 5 s); com os dois, a voz da pessoa
fica no nível dela sozinha (a remoção não a abaixa: o eco fica, é a conversa cruzada); e só com a
pessoa a voz passa inteira."""
import json
import math
import os
import statistics
import struct
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from laboratorio import Laboratorio, argumentos_do_cenario, conferir_m4a, esperar  # noqa: E402

SO_OS_OUTROS = 12.0 # segundos só com os outros (o eco volta)
OS_DOIS = 8.0       # depois os dois falando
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


def silabas_dos_outros(lab):
    """Troca o segundo de tom que o tocador do computador repete por um em rajadas de 150 ms com
    pausas de 100 ms (bordas de 5 ms). O tocador relê o arquivo a cada volta; a troca é atômica."""
    taxa = 44100
    amostras = []
    for i in range(taxa):
        t = (i % (taxa // 4)) / taxa  # quatro sílabas por segundo
        borda = 0.005
        envelope = 0.0 if t >= 0.15 else min(1.0, t / borda, (0.15 - t) / borda)
        amostras.append(0.5 * envelope * math.sin(2 * math.pi * 1000 * i / taxa))
    novo = lab.raiz / "tom-1000.raw.novo"
    novo.write_bytes(struct.pack(f"<{taxa}f", *amostras))
    os.replace(novo, lab.raiz / "tom-1000.raw")


def tom_da_pessoa(lab, mudo: bool):
    """Cala (ou solta) o tom da pessoa, o fluxo do pacat no sink tavelo_voz; o eco, que também toca
    ali, segue."""
    sinks = json.loads(lab._pactl("--format=json", "list", "sinks").stdout)
    voz = next(s["index"] for s in sinks if s["name"] == "tavelo_voz")
    fluxos = json.loads(lab._pactl("--format=json", "list", "sink-inputs").stdout)
    tons = [f["index"] for f in fluxos if f["sink"] == voz
            and f["properties"].get("application.process.binary") == "pacat"]
    assert len(tons) == 1, f"o tom da pessoa não está em tavelo_voz: {fluxos}"
    r = lab._pactl("set-sink-input-mute", str(tons[0]), "1" if mudo else "0")
    assert r.returncode == 0, r.stderr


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
        silabas_dos_outros(lab)
        tom_da_pessoa(lab, mudo=True)
        time.sleep(1)

        reuniao = lab.reuniao_falsa("zoom")
        lab.esperar_texto("Gravando", prazo=15)
        time.sleep(SO_OS_OUTROS)
        tom_da_pessoa(lab, mudo=False)
        lab.registrar("a pessoa fala junto")
        time.sleep(OS_DOIS)
        lab.parar_tom_do_computador()
        lab.registrar("os outros calaram; só a pessoa fala")
        time.sleep(SO_A_PESSOA)
        reuniao.parar()
        esperar(lambda: lab.portal.gravacoes(), 120, "a gravação chegar ao Portal local")
        lab.parar_tons()
        audio = lab.portal.audio_da_gravacao(lab.portal.unica_gravacao())
        # O formato; os tons, por blocos abaixo (os canais têm silêncio em trechos).
        m4a = conferir_m4a(audio)
        lab.registrar(f"m4a: {m4a}")
        assert m4a["codec"] == "aac" and m4a["taxa"] == 16000 and m4a["canais"] == 2, m4a

        # Os trechos pelos tons: o dos outros no canal 2 e o da pessoa no canal 1.
        voz = niveis_em(canal(audio, 0), 16000, 440)
        eco = niveis_em(canal(audio, 0), 16000, 1000)
        outros = niveis_em(canal(audio, 1), 16000, 1000)
        so_outros = [i for i, n in enumerate(outros) if n > 0.05 and voz[i] < 0.01]
        os_dois = [i for i, n in enumerate(outros) if n > 0.05 and voz[i] > 0.05]
        so_a_pessoa = [i for i, n in enumerate(outros) if n < 0.001 and voz[i] > 0.01]
        # O tom da pessoa sobe em rampa quando é solto: o meio segundo antes de a voz aparecer no
        # canal 1 já é a pessoa começando a falar (e o microfone sai como chegou), não só os outros.
        if os_dois:
            so_outros = [i for i in so_outros if i < os_dois[0] - 5]
        assert len(so_outros) >= 60 and len(os_dois) >= 40 and len(so_a_pessoa) >= 30, \
            f"trechos curtos demais: {len(so_outros)} blocos só com os outros, {len(os_dois)} com os dois, " \
            f"{len(so_a_pessoa)} só com a pessoa"
        # Só os outros, depois de 5 s: o décimo bloco mais alto do eco, para um eco que volta em
        # trechos não se esconder (um tropeço de meio segundo numa máquina ocupada ainda passa),
        # contra o que os outros tocam.
        ecos = sorted(eco[i] for i in so_outros[50:])
        resto = ecos[9 * len(ecos) // 10]
        tocado = statistics.median(outros[i] for i in so_outros)
        queda = 20 * math.log10(tocado / max(resto, 1e-9))
        # A voz: com os outros (um segundo depois de começar) e sozinha (um segundo depois de eles calarem).
        voz_com_os_outros = statistics.median(voz[i] for i in os_dois[10:])
        voz_sozinha = statistics.median(voz[i] for i in so_a_pessoa[10:])
        mudanca = 20 * math.log10(voz_com_os_outros / voz_sozinha)
        eco_com_os_dois = statistics.median(eco[i] for i in os_dois[10:])
        lab.registrar(f"canal 1: só os outros, eco {resto:.5f} ({queda:.1f} dB abaixo de {tocado:.3f}); "
                      f"voz sozinha {voz_sozinha:.4f}, com os outros {voz_com_os_outros:.4f} ({mudanca:+.2f} dB), "
                      f"eco com os dois {eco_com_os_dois:.4f}")
        assert voz_sozinha > 0.05, f"a voz da pessoa, sozinha, quase sumiu do canal 1: {voz_sozinha:.4f}"
        assert queda >= 25, f"só com os outros, o eco de 1 000 Hz ficou só {queda:.1f} dB abaixo no canal 1"
        assert abs(mudanca) <= 1.5, f"com os outros falando, a voz da pessoa mudou {mudanca:+.2f} dB no canal 1"

        lab.encerrar_tavelo()
        assert tavelo.returncode == 0, f"o tavelo saiu com {tavelo.returncode}"
        lab.registrar("ok")


if __name__ == "__main__":
    main()

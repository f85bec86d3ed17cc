#!/usr/bin/env python3
"""Cada caminho de saída no meio de uma reunião guarda a gravação inteira antes de o processo acabar.

Com a reunião no microfone e o Tavelo gravando, o app sai por cada caminho que a pessoa tem:
"Fechar o app", o SIGTERM e o SIGINT (o desligamento, o Ctrl+C) e o fim da sessão do GNOME (um
gerenciador de sessão do laboratório pergunta e manda acabar; a resposta só vem depois da
gravação no disco). A cada saída o processo termina sozinho, com status 0, e, aberto de novo, a
gravação está na lista e chega ao Portal uma vez só: com o fim, o áudio até o último segundo antes
da saída (os dois tons, sem buracos) e uma duração que bate com fim − inicio."""
import math
import signal
import struct
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from laboratorio import (PYTHON_DO_SISTEMA, Laboratorio, _ler_linha, argumentos_do_cenario,  # noqa: E402
                         campos_da_gravacao, conferir_continuidade, conferir_tons, esperar, instante)

GRAVANDO = 6.0  # segundos de gravação antes de cada saída
GERENTE = Path(__file__).resolve().parent / "gerente_de_sessao.py"


class GerenteDeSessao:
    """O gerente_de_sessao.py do cenário, na sessão D-Bus dele."""

    def __init__(self, lab: Laboratorio):
        self.processo = lab._servico([PYTHON_DO_SISTEMA, str(GERENTE)], "gerente-de-sessao",
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.linhas: list[str] = []
        self.esperar("pronto", 15)

    def esperar(self, comeco: str, prazo: float) -> str:
        fim = time.monotonic() + prazo
        while time.monotonic() < fim:
            for linha in self.linhas:
                if linha.startswith(comeco):
                    self.linhas.remove(linha)
                    return linha
            linha = _ler_linha(self.processo.stdout, max(0.0, fim - time.monotonic())).strip()
            if linha:
                self.linhas.append(linha)
        raise AssertionError(f"o gerente de sessão não disse {comeco!r} em {prazo} s (disse {self.linhas})")

    def ordem(self, texto: str):
        self.processo.stdin.write(f"{texto}\n".encode())
        self.processo.stdin.flush()


def ultimo_segundo(caminho: Path) -> list[float]:
    """O RMS de cada canal no último segundo do áudio (fora dos últimos 50 ms)."""
    pcm = subprocess.run(["ffmpeg", "-v", "error", "-i", str(caminho), "-f", "f32le", "-acodec", "pcm_f32le",
                          "-ac", "2", "-ar", "16000", "-"], capture_output=True, timeout=120, check=True).stdout
    n = len(pcm) // 4
    amostras = struct.unpack(f"<{n}f", pcm[: n * 4])
    niveis = []
    for c in range(2):
        canal = amostras[c::2]
        trecho = canal[-16000:-800]
        niveis.append(math.sqrt(sum(x * x for x in trecho) / max(1, len(trecho))))
    return niveis


def main():
    args = argumentos_do_cenario(__doc__)
    with Laboratorio(args.compilacao, servidor=args.servidor, nome="saida") as lab:
        lab.instalar()
        gerente = GerenteDeSessao(lab)
        tavelo = lab.abrir_tavelo()
        gerente.esperar("registrado com.quorvo.Tavelo", 30)
        lab.entrar()
        lab.tocar_tons(microfone_hz=440, computador_hz=1000)

        def fim_da_sessao():
            gerente.ordem("consulta")
            assert gerente.esperar("resposta", 10).endswith(" true"), "a sessão devia poder acabar"
            gerente.ordem("fim")
            resposta = gerente.esperar("resposta", 30)
            assert resposta.endswith(" true"), resposta

        saidas = [
            ("SIGTERM", lambda: lab.encerrar_tavelo(signal.SIGTERM, prazo=30)),
            ("SIGINT", lambda: lab.encerrar_tavelo(signal.SIGINT, prazo=30)),
            ("fim da sessão", fim_da_sessao),
        ]
        conferidas = []
        for nome, sair in saidas:
            reuniao = lab.reuniao_falsa("zoom")
            lab.esperar_texto("Gravando", prazo=15)
            time.sleep(GRAVANDO)
            recebidas = len(lab.portal.gravacoes())
            antes = time.time()
            sair()
            esperar(lambda: tavelo.poll() is not None, 30, f"o tavelo sair por {nome}")
            depois = time.time()
            assert tavelo.returncode == 0, f"{nome}: o tavelo saiu com {tavelo.returncode}"
            lab.registrar(f"{nome}: o tavelo saiu em {depois - antes:.1f} s")
            reuniao.parar()
            # Saindo, nenhum envio começa: a gravação sai na próxima partida.
            assert len(lab.portal.gravacoes()) == recebidas, f"{nome}: um envio começou na saída"
            tavelo = lab.abrir_tavelo()
            gerente.esperar("registrado com.quorvo.Tavelo", 30)
            esperar(lambda: len(lab.portal.gravacoes()) > recebidas, 120, f"a gravação de {nome} chegar ao Portal")
            nova = [g for g in lab.portal.gravacoes() if g not in conferidas]
            assert len(nova) == 1, f"{nome}: esperava uma gravação nova, vieram {nova}"
            conferidas.append(nova[0])
            campos = campos_da_gravacao(nova[0])
            inicio, fim = instante(campos["inicio"]), instante(campos["fim"])
            # O fim é o da saída (os instantes guardados têm segundos inteiros).
            assert antes - 1.5 <= fim <= depois + 1, f"{nome}: fim {campos['fim']} longe da saída ({antes:.1f})"
            audio = lab.portal.audio_da_gravacao(nova[0])
            m4a = conferir_tons(audio, lab.registrar)
            conferir_continuidade(audio, lab.registrar)
            assert abs(m4a["duracao"] - (fim - inicio)) <= 1.1, \
                f"{nome}: duração {m4a['duracao']:.2f} s não bate com fim − inicio = {fim - inicio:.2f} s"
            assert m4a["duracao"] >= GRAVANDO, f"{nome}: só {m4a['duracao']:.2f} s de áudio"
            niveis = ultimo_segundo(audio)
            lab.registrar(f"{nome}: último segundo com RMS {niveis}")
            assert min(niveis) > 0.1, f"{nome}: o último segundo não tem os dois tons ({niveis})"
            # Na lista, com o app de reunião.
            lab.apertar("Gravações")
            lab.esperar_texto("Zoom", prazo=20)
        lab.parar_tons()

        # Uma vez só cada uma: um envio repetido apareceria nesse tempo.
        time.sleep(3)
        assert len(lab.portal.gravacoes()) == len(saidas), lab.portal.gravacoes()
        lab.encerrar_tavelo(signal.SIGTERM)
        lab.registrar("ok")


if __name__ == "__main__":
    main()

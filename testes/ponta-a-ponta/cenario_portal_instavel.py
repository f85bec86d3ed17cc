#!/usr/bin/env python3
"""O Portal recusa os envios com 500 por um tempo e depois volta: duas reuniões gravadas nesse meio
tempo esperam na fila, sem se perder nem virar falha, e no fim cada uma chega ao Portal uma vez só.
Enquanto esperam, a pessoa ouve uma delas na janela: nada de áudio claro no disco durante a
reprodução."""
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from laboratorio import (Laboratorio, argumentos_do_cenario, campos_da_gravacao, conferir_tons,  # noqa: E402
                         esperar)

DURACAO_DA_REUNIAO = 12.0
# A primeira pausa da fila depois de um erro do servidor é de 30 s; com folga para a máquina carregada.
PAUSA_DA_FILA = 30.0


def envios(lab, status=None) -> list[dict]:
    return [p for p in lab.portal.pedidos()
            if p.get("endpoint") == "envio" and (status is None or p.get("status") == status)]


def reuniao(lab, binario: str):
    r = lab.reuniao_falsa(binario)
    lab.esperar_texto("Gravando", prazo=10)
    time.sleep(max(0.0, r.inicio + DURACAO_DA_REUNIAO - time.time()))
    r.parar()
    lab.registrar(f"reunião ({binario}) terminou")
    return r


def main():
    args = argumentos_do_cenario(__doc__)
    with Laboratorio(args.compilacao, servidor=args.servidor, nome="portal-instavel") as lab:
        lab.instalar()
        lab.abrir_tavelo()
        lab.entrar()
        lab.portal.falhar("envio", 500)  # até ser limpo
        lab.tocar_tons(microfone_hz=440, computador_hz=1000)
        time.sleep(1)

        reuniao(lab, "zoom")
        esperar(lambda: envios(lab, 500), 60, "o primeiro envio ser recusado com 500")
        reuniao(lab, "teams")
        # A gravação nova acorda a fila na hora: a mais antiga é tentada de novo e recusada outra vez.
        esperar(lambda: len(envios(lab, 500)) >= 2, 60, "a fila tentar de novo depois da gravação nova")
        lab.parar_tons()
        assert not lab.portal.gravacoes(), "nada devia ter sido aceito enquanto o Portal recusava"

        # As duas esperam na lista, nenhuma como falha.
        lab.apertar("Gravações")
        lab.esperar_texto("Aguardando envio", prazo=20)
        textos = lab.textos_na_tela()
        assert "Falhou" not in textos, f"um erro do servidor marcou uma gravação como falha: {textos}"
        juntos = " | ".join(textos)
        assert "Zoom" in juntos and "Teams" in juntos, f"as duas gravações na lista: {textos}"

        # A pessoa ouve uma delas: a decifrada fica na memória, nunca no disco.
        lab.apertar("Ouvir")
        lab.esperar_texto("Parar", prazo=20)
        lab.registrar("tocando uma gravação na janela")
        for _ in range(6):
            claros = lab.procurar_audio_claro()
            assert not claros, f"áudio claro no disco durante a reprodução: {claros}"
            time.sleep(0.5)
        lab.apertar("Parar")

        # A pessoa sai (guardando as gravações) e entra de novo com o Portal de volta: as que
        # esperavam envio saem logo depois da entrada, sem outro gatilho (bem antes da pausa da fila).
        lab.sair()
        lab.portal.limpar_falhas()
        lab.registrar("o Portal voltou a aceitar")
        _, conectada = lab.entrar()
        gravacoes = esperar(lambda: len(lab.portal.gravacoes()) >= 2 and lab.portal.gravacoes(),
                            PAUSA_DA_FILA * 2 + 60, "as duas gravações chegarem depois da nova entrada")
        demora = time.time() - conectada
        lab.registrar(f"as duas chegaram {demora:.1f} s depois da nova entrada")
        assert demora < PAUSA_DA_FILA / 2, f"a fila esperou {demora:.1f} s depois da entrada"
        lab.apertar("Gravações")
        lab.esperar_texto("Enviada", prazo=20)
        time.sleep(3)  # um envio repetido apareceria aqui
        gravacoes = lab.portal.gravacoes()
        assert len(gravacoes) == 2, f"esperava duas gravações no Portal, vieram {len(gravacoes)}: {gravacoes}"
        aceitos = [p for p in envios(lab) if p.get("status") in (200, 201)]
        assert [p["status"] for p in aceitos] == [201, 201], \
            f"cada gravação devia ser aceita uma vez só (201), sem reenvio: {aceitos}"
        inicios = sorted(campos_da_gravacao(g)["inicio"] for g in gravacoes)
        assert inicios[0] != inicios[1], f"as duas gravações têm o mesmo início: {inicios}"
        for g in gravacoes:
            m4a = conferir_tons(lab.portal.audio_da_gravacao(g), lab.registrar)
            assert DURACAO_DA_REUNIAO - 4 <= m4a["duracao"] <= DURACAO_DA_REUNIAO + 7, m4a
        textos = lab.textos_na_tela()
        assert "Aguardando envio" not in textos and "Falhou" not in textos, f"na lista: {textos}"
        lab.registrar("ok")


if __name__ == "__main__":
    main()

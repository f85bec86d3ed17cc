#!/usr/bin/env python3
"""O Tavelo instalado num GNOME Shell de verdade (43, sem monitor, no Wayland), como no Debian, no
Fedora e no Ubuntu: a janela é do app com.quorvo.Tavelo.desktop; com a extensão AppIndicator, o
ícone aparece na barra, legível contra ela (3:1), o clique abre junto dele o conteúdo do painel, o
rótulo mostra o tempo enquanto grava; sem a extensão, a janela é o caminho. Nos dois, uma reunião
no Zoom é gravada e chega ao Portal, e o aviso "Gravação iniciada" vem pelas notificações do GNOME,
nunca como uma janela comum. As capturas ficam em TAVELO_ARTEFATOS_DA_PONTA."""
import argparse
import re
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from laboratorio import Laboratorio, MONITOR_DO_GNOME, esperar  # noqa: E402

ID_DO_APP = "com.quorvo.Tavelo.desktop"
ALTURA_DA_BARRA = 40  # a barra de cima do GNOME tem 32 px; folga para a caixa do ícone
DURACAO_DA_REUNIAO = 12.0


def no_da_barra(lab, condicao, prazo, descricao):
    vistos = []

    def achou():
        vistos[:] = lab.barra_do_gnome()
        return next((n for n in vistos if condicao(n)), None)
    try:
        return esperar(achou, prazo, descricao)
    except AssertionError as e:
        nomes = sorted({n["nome"] for n in vistos if n["nome"]})
        raise AssertionError(f"{e}; no Shell: {nomes}") from None


def centro(caixa):
    x, y, largura, altura = caixa
    return x + largura // 2, y + altura // 2


def janelas_do_tavelo(lab):
    return [j for j in lab.janelas_do_gnome() if j.get("app-id") == ID_DO_APP or "Tavelo" in str(j.get("title"))]


def com_extensao(lab):
    largura, _ = MONITOR_DO_GNOME
    esperar(lambda: lab.itens_da_bandeja(), 30, "o Tavelo registrar o item no vigia da bandeja")
    lab.registrar(f"itens na bandeja: {lab.itens_da_bandeja()}")

    # O ícone: um botão da barra com o nome do app, no lado direito, legível contra a barra.
    icone = no_da_barra(lab, lambda n: n["nome"] == "Tavelo" and n["caixa"] and n["caixa"][1] < ALTURA_DA_BARRA
                        and n["caixa"][0] > largura // 2, 30, "o ícone do Tavelo na barra de cima")
    lab.registrar(f"ícone na barra: {icone}")
    captura = lab.capturar("barra")
    medida = lab.contraste(captura, icone["caixa"])
    lab.registrar(f"contraste do ícone: {medida}")
    assert medida["maximo"] >= 3.0 and medida["pixels_3"] >= 12, f"ícone sem contraste com a barra: {medida}"

    # O clique abre o conteúdo do painel junto do ícone (o menu que a barra desenha).
    clicado = lab.clicar("Tavelo", so_na_barra=True)
    entrar = no_da_barra(lab, lambda n: n["nome"] == "Entrar no Quorvo" and n["caixa"], 15,
                         "a linha \"Entrar no Quorvo\" do painel aberta no ícone")
    situacao = no_da_barra(lab, lambda n: n["nome"] == "Entre para gravar", 5, "a situação no topo do painel")
    lab.capturar("painel-no-icone")
    x_icone = centro(clicado["caixa"])[0]
    ex, ey, el, _ = entrar["caixa"]
    assert ey >= icone["caixa"][1] and ey < 400, f"o painel não está logo abaixo da barra: {entrar}"
    assert ex - 50 <= x_icone <= ex + el + 50, f"o painel não está junto do ícone ({x_icone}): {entrar}"
    assert situacao["caixa"][1] < ey, "a situação vem antes da linha de entrada"

    # Entrar pelo painel: o navegador automático autoriza.
    lab.clicar("Entrar no Quorvo")
    inicio = time.monotonic()

    def conectado():
        lab.clicar("Tavelo", so_na_barra=True)
        achado = next((n for n in lab.barra_do_gnome() if n["nome"] == "Iniciar gravação"), None)
        if not achado:
            lab.clicar("Tavelo", so_na_barra=True)  # fecha o menu para a próxima volta
        return achado
    esperar(conectado, 90, "o painel mostrar \"Iniciar gravação\" depois da entrada")
    lab.registrar(f"conta conectada em {time.monotonic() - inicio:.1f} s")
    lab.capturar("painel-conectado")
    lab.clicar("Tavelo", so_na_barra=True)  # fecha

    # O clique do Shell (a barra é o vigia) passou; outro programa da sessão não aciona o menu.
    pid = lab.pid_do_tavelo()
    erro = lab.clicar_no_menu_por_fora("Fechar o app")
    assert "AccessDenied" in erro, f"o menu aceitou um clique de fora da barra: {erro!r}"
    time.sleep(2)
    assert lab.pid_do_tavelo() == pid, "o Tavelo fechou com o clique de fora da barra"
    lab.sair_da_visao_geral()
    return icone


def sem_extensao(lab):
    assert not lab._nome_no_barramento("org.kde.StatusNotifierWatcher"), "há vigia da bandeja sem a extensão"
    lab.entrar()


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--compilacao", required=True)
    p.add_argument("--extensao", choices=("sim", "nao"), required=True)
    args = p.parse_args()
    extensao = args.extensao == "sim"
    nome = "gnome" if extensao else "gnome-sem-extensao"
    with Laboratorio(args.compilacao, nome=nome, tela="gnome", extensao=extensao) as lab:
        lab.instalar()
        tavelo = lab.abrir_tavelo()
        # A partida comum abre a janela: a do app, que o Shell liga à entrada .desktop.
        vistas = []

        def janela_na_tela():
            vistas[:] = janelas_do_tavelo(lab)
            return [j for j in vistas if not j.get("is-hidden") and j.get("width", 0) > 0]
        janela = esperar(janela_na_tela, 30, "a janela principal do Tavelo na tela")[0]
        lab.registrar(f"janela no Shell: {janela}")
        try:
            esperar(lambda: janela_na_tela()[0].get("app-id") == ID_DO_APP, 10, f"o app id {ID_DO_APP}")
        except AssertionError as e:
            raise AssertionError(f"{e}: {vistas}") from None
        lab.capturar("janela")
        icone = com_extensao(lab) if extensao else sem_extensao(lab)

        # Uma reunião no Zoom: grava, avisa pelas notificações do GNOME e envia.
        lab.tocar_tons(microfone_hz=440, computador_hz=1000)
        time.sleep(1)
        reuniao = lab.reuniao_falsa("zoom")
        vistos = []

        def aviso_na_tela():
            # Um aviso comum do próprio Shell (o de sessão como root) só sai da frente com a pessoa
            # ativa, e a visão geral esconde os avisos: a pessoa mexe o ponteiro e volta à mesa.
            lab.sair_da_visao_geral()
            lab.mexer_o_ponteiro()
            vistos[:] = lab.barra_do_gnome()
            return next((n for n in vistos if n["nome"].startswith("Gravação iniciada · Zoom")), None)
        try:
            aviso = esperar(aviso_na_tela, 20, "o aviso \"Gravação iniciada · Zoom\" nas notificações do GNOME")
        except AssertionError as e:
            raise AssertionError(f"{e}; no Shell: {sorted({n['nome'] for n in vistos if n['nome']})}") from None
        lab.registrar(f"aviso: {aviso}")
        lab.capturar("aviso-gravacao-iniciada")
        assert len(janelas_do_tavelo(lab)) == 1, f"o aviso virou janela: {lab.janelas_do_gnome()}"
        if extensao:
            # O rótulo ao lado do ícone: o tempo da gravação.
            rotulo = no_da_barra(lab, lambda n: re.fullmatch(r"\d\d:\d\d", n["nome"]) and n["caixa"]
                                 and n["caixa"][1] < ALTURA_DA_BARRA, 15, "o tempo da gravação ao lado do ícone")
            lab.registrar(f"rótulo na barra: {rotulo}")
            lab.capturar("barra-gravando")
            assert abs(rotulo["caixa"][0] - icone["caixa"][0]) < 200, f"rótulo longe do ícone: {rotulo} {icone}"
        lab.enviar_reuniao(reuniao, DURACAO_DA_REUNIAO)
        lab.sair_pelo_fim_da_sessao(tavelo)


if __name__ == "__main__":
    main()

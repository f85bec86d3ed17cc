#!/usr/bin/env python3
"""O Tavelo instalado num KDE Plasma 5.27 de verdade (KWin sem monitor no Wayland e plasmashell), como
no Debian 12 e no Kubuntu: a janela é do app com.quorvo.Tavelo, com a moldura do KWin (e sem a barra
de título própria); o ícone aparece na bandeja do Plasma, legível contra a barra (3:1), com a situação
na dica; clicado (o clique do ponteiro, pela entrada falsa do KWin), abre o menu com o conteúdo
do painel junto do ícone, e nenhuma janela a mais; "Abrir Configurações" do microfone abre o Áudio
das Configurações do KDE; numa reunião no Zoom, o aviso "Gravação iniciada" vem pelo
servidor de notificações do Plasma, nunca como uma janela comum, a dica leva o tempo da gravação, e a
gravação chega ao Portal. As capturas ficam em TAVELO_ARTEFATOS_DA_PONTA."""
import argparse
import os
import re
import signal
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from laboratorio import Laboratorio, MONITOR_DO_KDE, esperar  # noqa: E402

ID_DO_APP = "com.quorvo.Tavelo"
DURACAO_DA_REUNIAO = 12.0


def janelas_do_tavelo(lab):
    pid = lab.pid_do_tavelo()
    return [j for j in lab.janelas_do_kde() if j.get("app-id") == ID_DO_APP or (pid and j.get("pid") == pid)]


def no_do_plasma(lab, condicao, prazo, descricao):
    vistos = []

    def achou():
        vistos[:] = lab.nos_do_plasma()
        return next((n for n in vistos if condicao(n)), None)
    try:
        return esperar(achou, prazo, descricao)
    except AssertionError as e:
        nomes = sorted({f"{n['nome']} ({n['descricao']})" for n in vistos if n["nome"]})
        raise AssertionError(f"{e}; no Plasma: {nomes}") from None


def na_bandeja(no):
    """O botão do Tavelo na bandeja: na barra de baixo, na metade direita (o da lista de tarefas,
    com o mesmo nome, fica à esquerda)."""
    largura, altura = MONITOR_DO_KDE
    x, y, l, _ = no["caixa"]
    return (no["nome"] == "Tavelo" and no["papel"] == "push button" and l > 0 and y > altura - 80
            and x > largura // 2)


def conferir_janela(lab):
    vistas = []

    def na_tela():
        vistas[:] = janelas_do_tavelo(lab)
        return [j for j in vistas if j.get("normal") and not j.get("minimizada")]
    try:
        janela = esperar(na_tela, 30, "a janela principal do Tavelo no KWin")[0]
    except AssertionError as e:
        raise AssertionError(f"{e}: {vistas}") from None
    lab.registrar(f"janela no KWin: {janela}")
    assert janela["app-id"] == ID_DO_APP, f"o app id da janela não é {ID_DO_APP}: {janela}"
    # A moldura é do KWin: a caixa da janela passa a do conteúdo pela barra de título dele.
    _, my, ml, ma = janela["moldura"]
    _, cy, cl, ca = janela["buffer"]
    assert not janela["sem-moldura"], f"o KWin não decora a janela: {janela}"
    assert ma - ca >= 20 and cy - my >= 20 and ml == cl, f"sem a barra de título do KWin: {janela}"
    textos = lab.textos_na_tela()
    assert "Fechar" not in textos, f"a janela desenha a própria barra de título no KDE: {textos}"
    lab.capturar("janela")
    return janela


def conferir_bandeja(lab):
    esperar(lambda: lab.itens_da_bandeja(), 30, "o Tavelo registrar o item no vigia da bandeja")
    lab.registrar(f"itens na bandeja: {lab.itens_da_bandeja()}")
    icone = no_do_plasma(lab, na_bandeja, 30, "o ícone do Tavelo na bandeja do Plasma")
    lab.registrar(f"ícone na bandeja: {icone}")
    assert icone["descricao"], f"sem a situação na dica do ícone: {icone}"
    captura = lab.capturar("bandeja")
    medida = lab.contraste(captura, icone["caixa"])
    lab.registrar(f"contraste do ícone: {medida}")
    assert medida["maximo"] >= 3.0 and medida["pixels_3"] >= 12, f"ícone sem contraste com a barra: {medida}"
    return icone


def conferir_menu_no_icone(lab, icone):
    """O clique no ícone: o Plasma chama Activate, recebe a recusa e abre, junto do ícone, o menu do
    item, que é o conteúdo do painel; nenhuma janela do Tavelo abre. Um clique fora o fecha."""
    antes = {(j["titulo"], tuple(j["moldura"])) for j in lab.janelas_do_kde()}
    do_tavelo = len(janelas_do_tavelo(lab))
    x, y, largura, altura = icone["caixa"]
    lab.clicar_no_kde(x + largura / 2, y + altura / 2)

    def menu_aberto():
        return [j for j in lab.janelas_do_kde()
                if j["pid"] == lab.plasmashell.pid and (j["titulo"], tuple(j["moldura"])) not in antes]
    menu = esperar(menu_aberto, 15, "o Plasma abrir o menu do Tavelo")[0]
    lab.registrar(f"menu do Plasma: {menu}")
    lab.capturar("menu-no-icone")
    pedidos = lab.pedidos_ao_menu()
    assert "AboutToShow" in pedidos and "Event" in pedidos, f"o Plasma não abriu o menu do Tavelo: {pedidos}"
    assert len(janelas_do_tavelo(lab)) == do_tavelo, f"o clique abriu uma janela: {janelas_do_tavelo(lab)}"
    mx, my, ml, ma = menu["moldura"]
    assert menu["sem-moldura"] and not menu["normal"], f"o menu não é um menu suspenso do Plasma: {menu}"
    assert 100 <= ml <= 600 and 60 <= ma <= 500, f"o menu não tem o tamanho das linhas do painel: {menu}"
    assert mx - 10 <= x + largura / 2 <= mx + ml + 10, f"o menu não está sobre o ícone ({icone}): {menu}"
    assert abs(my + ma - y) <= 12, f"o menu não encosta na barra, acima do ícone ({icone}): {menu}"
    lab.clicar_no_kde(MONITOR_DO_KDE[0] - 40, 20)
    # O Event do Plasma (o host pelo nome org.kde.StatusNotifierHost-<pid>) passou; outro programa
    # da sessão não aciona o menu.
    assert lab.recusas_do_menu() == 0, "o Tavelo recusou um pedido do Plasma ao menu"
    pid = lab.pid_do_tavelo()
    erro = lab.clicar_no_menu_por_fora("Fechar o app")
    assert "AccessDenied" in erro, f"o menu aceitou um clique de fora da barra: {erro!r}"
    esperar(lambda: lab.recusas_do_menu() == 1, 10, "a recusa do clique de fora no registro do barramento")
    time.sleep(2)
    assert lab.pid_do_tavelo() == pid, "o Tavelo fechou com o clique de fora da barra"
    esperar(lambda: not menu_aberto(), 10, "o menu fechar com o clique fora")


def conferir_ajustes_de_som(lab):
    """"Abrir Configurações" do microfone, na seção Gravação, abre o Áudio das Configurações do KDE
    (systemsettings kcm_pulseaudio), uma janela do KWin; a pessoa a fecha e volta às gravações."""
    lab.apertar("Gravação")
    lab.apertar("Abrir Configurações")
    vistas = []

    def aberta():
        vistas[:] = lab.janelas_do_kde()
        return [j for j in vistas if "systemsettings" in j["app-id"] and j["normal"]]
    try:
        janela = esperar(aberta, 30, "as Configurações do KDE na tela")[0]
    except AssertionError as e:
        raise AssertionError(f"{e}: {vistas}") from None
    lab.registrar(f"configurações: {janela}")
    comando = Path(f"/proc/{janela['pid']}/cmdline").read_bytes().split(b"\0")
    assert b"kcm_pulseaudio" in comando, f"as Configurações não abriram no Áudio: {comando}"
    lab.capturar("configuracoes-de-som")
    os.kill(janela["pid"], signal.SIGTERM)
    esperar(lambda: not aberta(), 15, "as Configurações fecharem")
    lab.apertar("Gravações")


def conferir_aviso(lab):
    """O aviso vem pelo servidor de notificações do Plasma (um aviso dele, com o título do cartão),
    e o Tavelo segue com uma janela só."""
    aviso = no_do_plasma(lab, lambda n: n["nome"].startswith("Gravação iniciada · Zoom") and n["caixa"][2] > 0, 20,
                         "o aviso \"Gravação iniciada · Zoom\" nas notificações do Plasma")
    lab.registrar(f"aviso: {aviso}")
    lab.capturar("aviso-gravacao-iniciada")
    notificacoes = [j for j in lab.janelas_do_kde() if j.get("notificacao")]
    assert notificacoes and all(j["pid"] == lab.plasmashell.pid for j in notificacoes), \
        f"o aviso não está numa janela de notificação do Plasma: {lab.janelas_do_kde()}"
    assert len(janelas_do_tavelo(lab)) == 1, f"o aviso virou janela: {janelas_do_tavelo(lab)}"


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--compilacao", required=True)
    args = p.parse_args()
    with Laboratorio(args.compilacao, nome="kde", tela="kde") as lab:
        lab.instalar()
        tavelo = lab.abrir_tavelo()
        conferir_janela(lab)
        icone = conferir_bandeja(lab)
        conferir_menu_no_icone(lab, icone)
        lab.entrar()
        conferir_ajustes_de_som(lab)

        # Uma reunião no Zoom: grava, avisa pelas notificações do Plasma e envia.
        lab.tocar_tons(microfone_hz=440, computador_hz=1000)
        time.sleep(1)
        reuniao = lab.reuniao_falsa("zoom")
        conferir_aviso(lab)
        # A dica do ícone (o que o Plasma mostra sobre ele) leva o tempo da gravação.
        gravando = no_do_plasma(lab, lambda n: na_bandeja(n) and re.search(r"\b\d\d:\d\d\b", n["descricao"]), 15,
                                "o tempo da gravação na dica do ícone")
        lab.registrar(f"ícone gravando: {gravando}")
        lab.capturar("bandeja-gravando")
        lab.enviar_reuniao(reuniao, DURACAO_DA_REUNIAO)
        lab.sair_pelo_fim_da_sessao(tavelo)


if __name__ == "__main__":
    main()

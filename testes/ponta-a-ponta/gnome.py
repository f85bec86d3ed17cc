#!/usr/bin/env python3
"""Fala com um GNOME Shell de um cenário pelo D-Bus da sessão, num processo à parte (o laboratório
o roda com o ambiente da pessoa e um prazo):

  gnome.py captura ARQUIVO       captura a tela inteira em PNG (org.gnome.Shell.Screenshot)
  gnome.py janelas               imprime em JSON as janelas (app id, título, …) do Shell
  gnome.py clicar NOME L A [barra]
                                 clica com o botão principal no meio do nó visível do Shell com esse nome
                                 (o primeiro da árvore; com "barra", só no lado direito da barra de cima,
                                 o dos ícones), numa tela de
                                 L × A; imprime o nó em JSON
  gnome.py mexer                 mexe o ponteiro (a pessoa ativa: o Shell só recolhe um aviso comum
                                 que esteja na tela se ela estiver ativa)
  gnome.py barra                 imprime em JSON os nós visíveis do Shell na árvore de acessibilidade
                                 (papel, nome, caixa na tela)
  gnome.py contraste PNG X Y L A imprime em JSON, na caixa dada de uma captura, a cor do fundo (a mais
                                 comum), o maior contraste (WCAG) de um pixel contra ela e quantos
                                 pixels chegam a 3:1

O Shell só atende a captura de quem é dono de org.gnome.Screenshot e a lista de janelas de quem
é dono de org.freedesktop.impl.portal.desktop.gnome: este processo pede o nome antes.
"""
import contextlib
import json
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PRAZO_MS = 10000
ALTURA_DA_BARRA = 40


def barramento():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def pedir_nome(bus, nome):
    r = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", (nome, 4)), GLib.VariantType("(u)"), 0, PRAZO_MS, None)
    if r.unpack()[0] not in (1, 4):
        raise SystemExit(f"não consegui o nome {nome}")


def captura(arquivo):
    bus = barramento()
    pedir_nome(bus, "org.gnome.Screenshot")
    r = bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                      "Screenshot", GLib.Variant("(bbs)", (False, False, arquivo)), GLib.VariantType("(bs)"), 0,
                      PRAZO_MS, None)
    ok, usado = r.unpack()
    if not ok:
        raise SystemExit("o Shell não capturou a tela")
    print(usado)


def janelas():
    bus = barramento()
    pedir_nome(bus, "org.freedesktop.impl.portal.desktop.gnome")
    r = bus.call_sync("org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect", "org.gnome.Shell.Introspect",
                      "GetWindows", None, GLib.VariantType("(a{ta{sv}})"), 0, PRAZO_MS, None)
    saida = []
    for wid, props in r.unpack()[0].items():
        item = {"id": wid}
        item.update({k: v for k, v in props.items() if isinstance(v, (str, int, bool, float))})
        saida.append(item)
    print(json.dumps(saida, ensure_ascii=False))


@contextlib.contextmanager
def ponteiro_remoto():
    """Uma sessão de controle remoto do Mutter, começada; devolve a função que chama um método dela."""
    bus = barramento()
    rd = "org.gnome.Mutter.RemoteDesktop"
    sessao = bus.call_sync(rd, "/org/gnome/Mutter/RemoteDesktop", rd, "CreateSession", None,
                           GLib.VariantType("(o)"), 0, PRAZO_MS, None).unpack()[0]

    def chamar(metodo, argumentos=None):
        bus.call_sync(rd, sessao, rd + ".Session", metodo, argumentos, None, 0, PRAZO_MS, None)

    chamar("Start")
    try:
        yield chamar
    finally:
        chamar("Stop")


def mexer():
    with ponteiro_remoto() as chamar:
        time.sleep(0.2)
        for d in (40.0, -40.0):
            chamar("NotifyPointerMotionRelative", GLib.Variant("(dd)", (d, d)))
            time.sleep(0.1)


def clicar(nome, largura, altura, so_na_barra=False):
    """A sessão de controle remoto põe um indicador na barra, que empurra os ícones: o nó é
    procurado depois de ela começar, e o clique vai no lugar em que ele está então."""
    with ponteiro_remoto() as chamar:
        alvo = None
        fim = time.monotonic() + 10
        while alvo is None and time.monotonic() < fim:
            time.sleep(0.5)
            alvo = next((n for n in nos_do_shell() if n["nome"] == nome and n["caixa"] and n["caixa"][2] > 0
                         and (not so_na_barra or (n["caixa"][1] < ALTURA_DA_BARRA
                                                  and n["caixa"][0] > largura // 2))), None)
        if alvo is None:
            raise SystemExit(f"não achei \"{nome}\" no Shell")
        x, y, l, a = alvo["caixa"]
        x, y = x + l // 2, y + a // 2
        # Sem fluxo de tela, só o movimento relativo: primeiro ao canto de baixo à direita (o de
        # cima à esquerda abre a visão geral), depois até o ponto.
        chamar("NotifyPointerMotionRelative", GLib.Variant("(dd)", (float(largura) * 2, float(altura) * 2)))
        time.sleep(0.2)
        chamar("NotifyPointerMotionRelative",
               GLib.Variant("(dd)", (float(x - (largura - 1)), float(y - (altura - 1)))))
        time.sleep(0.3)
        for estado in (True, False):
            chamar("NotifyPointerButton", GLib.Variant("(ib)", (0x110, estado)))  # BTN_LEFT
            time.sleep(0.08)
        time.sleep(0.3)
        print(json.dumps(alvo, ensure_ascii=False))


def barra():
    print(json.dumps(nos_do_shell(), ensure_ascii=False))


def nos_do_shell():
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    Atspi.init()
    area = Atspi.get_desktop(0)
    saida = []
    for i in range(area.get_child_count()):
        app = area.get_child_at_index(i)
        try:
            if app is None or app.get_name() != "gnome-shell":
                continue
        except GLib.Error:
            continue
        pilha = [app]
        while pilha and len(saida) < 5000:
            no = pilha.pop()
            try:
                estados = no.get_state_set()
                if no is not app and not estados.contains(Atspi.StateType.SHOWING):
                    continue
                caixa = no.get_extents(Atspi.CoordType.SCREEN) if no is not app else None
                saida.append({"papel": no.get_role_name(), "nome": no.get_name() or "",
                              "caixa": [caixa.x, caixa.y, caixa.width, caixa.height] if caixa else None})
                pilha.extend(no.get_child_at_index(j) for j in reversed(range(no.get_child_count())))
            except GLib.Error:
                continue
    return saida


def luminancia(r, g, b):
    def canal(v):
        v /= 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    return 0.2126 * canal(r) + 0.7152 * canal(g) + 0.0722 * canal(b)


def contraste(arquivo, x, y, largura, altura):
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    imagem = GdkPixbuf.Pixbuf.new_from_file(arquivo)
    n, linha, dados = imagem.get_n_channels(), imagem.get_rowstride(), imagem.get_pixels()
    cores = []
    for j in range(max(0, y), min(imagem.get_height(), y + altura)):
        for i in range(max(0, x), min(imagem.get_width(), x + largura)):
            o = j * linha + i * n
            cores.append((dados[o], dados[o + 1], dados[o + 2]))
    if not cores:
        raise SystemExit("caixa fora da captura")
    contagem = {}
    for c in cores:
        contagem[c] = contagem.get(c, 0) + 1
    fundo = max(contagem, key=contagem.get)
    lf = luminancia(*fundo)
    razoes = [(max(lf, l) + 0.05) / (min(lf, l) + 0.05) for l in (luminancia(*c) for c in cores)]
    print(json.dumps({"fundo": "#%02x%02x%02x" % fundo, "maximo": max(razoes),
                      "pixels_3": sum(1 for r in razoes if r >= 3.0), "pixels": len(cores)}))


def main():
    comando = sys.argv[1] if len(sys.argv) > 1 else ""
    if comando == "captura" and len(sys.argv) == 3:
        captura(sys.argv[2])
    elif comando == "janelas":
        janelas()
    elif comando == "clicar" and len(sys.argv) in (5, 6):
        clicar(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:] == ["barra"])
    elif comando == "barra":
        barra()
    elif comando == "mexer":
        mexer()
    elif comando == "contraste" and len(sys.argv) == 7:
        contraste(sys.argv[2], *(int(v) for v in sys.argv[3:7]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())

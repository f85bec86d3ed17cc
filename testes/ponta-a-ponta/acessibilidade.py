#!/usr/bin/env python3
"""Fala com a árvore de acessibilidade (AT-SPI) do Tavelo de um cenário, num processo à parte
(o laboratório o roda com o ambiente da pessoa e um prazo: uma chamada AT-SPI presa não prende
o cenário).

  acessibilidade.py textos PID          imprime em JSON os textos visíveis das janelas do processo
  acessibilidade.py apertar PID NOME [ORDEM]
                                        aperta o controle visível com esse nome acessível; com
                                        vários, o da ORDEM na árvore (0 o primeiro, -1 o último)
                                        (status 0 apertou, 3 não achou)
  acessibilidade.py texto PID NOME      imprime o conteúdo (a interface de texto) do controle
                                        visível com esse nome acessível (status 3 não achou)
  acessibilidade.py nos PID             imprime em JSON os nós visíveis das janelas do processo:
                                        papel, nome, descrição e caixa na tela
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

LIMITE = 5000  # nós visitados por consulta, contra árvores cíclicas ou enormes


def aplicativos(pid):
    area = Atspi.get_desktop(0)
    for i in range(area.get_child_count()):
        app = area.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                yield app
        except gi.repository.GLib.Error:
            continue


def visivel(no):
    try:
        estados = no.get_state_set()
    except gi.repository.GLib.Error:
        return False
    return estados.contains(Atspi.StateType.SHOWING) and estados.contains(Atspi.StateType.VISIBLE)


def percorrer(pid):
    """Os nós visíveis das janelas do processo, em profundidade."""
    vistos = 0
    for app in aplicativos(pid):
        pilha = [app.get_child_at_index(i) for i in reversed(range(app.get_child_count()))]
        while pilha and vistos < LIMITE:
            no = pilha.pop()
            vistos += 1
            if no is None:
                continue
            try:
                papel = no.get_role()
            except gi.repository.GLib.Error:
                continue
            if papel != Atspi.Role.FRAME and papel != Atspi.Role.WINDOW and not visivel(no):
                continue
            yield no
            try:
                filhos = [no.get_child_at_index(i) for i in range(no.get_child_count())]
            except gi.repository.GLib.Error:
                continue
            pilha.extend(reversed(filhos))


def textos(pid):
    saida = []
    for no in percorrer(pid):
        try:
            for t in (no.get_name(), no.get_description()):
                if t and t not in saida:
                    saida.append(t)
        except gi.repository.GLib.Error:
            continue
    return saida


def apertar(pid, nome, ordem=0):
    achados = []
    for no in percorrer(pid):
        try:
            if no.get_name() != nome:
                continue
            acao = no.get_action_iface()
            if acao is not None and acao.get_n_actions() > 0:
                achados.append(acao)
        except gi.repository.GLib.Error:
            continue
    try:
        acao = achados[ordem]
    except IndexError:
        return False
    try:
        for i in range(acao.get_n_actions()):
            if acao.get_action_name(i) in ("press", "Press", "click", "activate", "toggle"):
                return acao.do_action(i)
        return acao.do_action(0)
    except gi.repository.GLib.Error:
        return False


def texto(pid, nome):
    for no in percorrer(pid):
        try:
            if no.get_name() != nome:
                continue
            interface = no.get_text_iface()
            if interface is None:
                continue
            return interface.get_text(0, interface.get_character_count())
        except gi.repository.GLib.Error:
            continue
    return None


def nos(pid):
    saida = []
    for no in percorrer(pid):
        try:
            caixa = no.get_extents(Atspi.CoordType.SCREEN)
            saida.append({"papel": no.get_role_name(), "nome": no.get_name() or "",
                          "descricao": no.get_description() or "",
                          "caixa": [caixa.x, caixa.y, caixa.width, caixa.height]})
        except gi.repository.GLib.Error:
            continue
    return saida


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    Atspi.init()
    pid = int(sys.argv[2])
    if sys.argv[1] == "textos":
        print(json.dumps(textos(pid), ensure_ascii=False))
        return 0
    if sys.argv[1] == "nos":
        print(json.dumps(nos(pid), ensure_ascii=False))
        return 0
    if sys.argv[1] == "texto" and len(sys.argv) == 4:
        conteudo = texto(pid, sys.argv[3])
        if conteudo is None:
            return 3
        print(conteudo)
        return 0
    if sys.argv[1] == "apertar" and len(sys.argv) in (4, 5):
        ordem = int(sys.argv[4]) if len(sys.argv) == 5 else 0
        return 0 if apertar(pid, sys.argv[3], ordem) else 3
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())

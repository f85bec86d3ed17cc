#!/usr/bin/env python3
"""Itens no Secret Service da sessão D-Bus do teste (DBUS_SESSION_BUS_ADDRESS), pela API do
freedesktop, sem pedido na tela (o chaveiro do teste está destrancado):

  chaveiro.py criar ESQUEMA SERVICO CONTA   cria um item na coleção padrão
  chaveiro.py contar SERVICO                imprime quantos itens têm esse serviço
"""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SEGREDOS = "org.freedesktop.secrets"
RAIZ = "/org/freedesktop/secrets"


def chamar(conexao, caminho, interface, metodo, argumentos):
    return conexao.call_sync(SEGREDOS, caminho, interface, metodo, argumentos, None,
                             Gio.DBusCallFlags.NONE, 15000, None).unpack()


def main():
    conexao = Gio.DBusConnection.new_for_address_sync(
        os.environ["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    if len(sys.argv) == 5 and sys.argv[1] == "criar":
        _, sessao = chamar(conexao, RAIZ, "org.freedesktop.Secret.Service", "OpenSession",
                           GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))))
        atributos = {"xdg:schema": sys.argv[2], "service": sys.argv[3], "account": sys.argv[4],
                     "lugar": "arquivo"}
        chamar(conexao, RAIZ + "/aliases/default", "org.freedesktop.Secret.Collection", "CreateItem",
               GLib.Variant("(a{sv}(oayays)b)", (
                   {"org.freedesktop.Secret.Item.Label": GLib.Variant("s", f"{sys.argv[3]}: {sys.argv[4]}"),
                    "org.freedesktop.Secret.Item.Attributes": GLib.Variant("a{ss}", atributos)},
                   (sessao, b"", os.urandom(32), "application/octet-stream"), True)))
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "contar":
        destrancados, trancados = chamar(conexao, RAIZ, "org.freedesktop.Secret.Service", "SearchItems",
                                         GLib.Variant("(a{ss})", ({"service": sys.argv[2]},)))
        print(len(destrancados) + len(trancados))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Mexe no gnome-keyring descartável de um cenário pelo D-Bus da sessão (DBUS_SESSION_BUS_ADDRESS),
sem pedido na tela (a interface interna do gnome-keyring, com a senha do chaveiro de teste):

  chaveiro_de_teste.py destrancar [COLECAO]      destranca a coleção (padrão: a "login")
  chaveiro_de_teste.py trancar CAMINHO           tranca a coleção
  chaveiro_de_teste.py colecao-com-chave NOME    cria a coleção NOME com uma chave das gravações do
                                                 Tavelo (32 bytes ao acaso) e imprime o caminho dela
"""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SEGREDOS = "org.freedesktop.secrets"
RAIZ = "/org/freedesktop/secrets"
SENHA = os.environ.get("TAVELO_SENHA_DO_CHAVEIRO_DE_TESTE", "senha-do-chaveiro-descartavel")


class Chaveiro:
    def __init__(self):
        self.conexao = Gio.DBusConnection.new_for_address_sync(
            os.environ["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        saida, self.sessao = self.chamar(RAIZ, "org.freedesktop.Secret.Service", "OpenSession",
                                         GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))))

    def chamar(self, caminho, interface, metodo, argumentos):
        r = self.conexao.call_sync(SEGREDOS, caminho, interface, metodo, argumentos, None,
                                   Gio.DBusCallFlags.NONE, 15000, None)
        return r.unpack()

    def segredo(self, valor: bytes, tipo="text/plain"):
        return (self.sessao, b"", valor, tipo)

    def padrao(self) -> str:
        # O chaveiro que o gnome-keyring cria com --unlock é o "login".
        return RAIZ + "/collection/login"

    def destrancar(self, colecao: str):
        self.chamar(RAIZ, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                    GLib.Variant("(o(oayays))", (colecao, self.segredo(SENHA.encode()))))

    def trancar(self, colecao: str):
        self.chamar(RAIZ, "org.freedesktop.Secret.Service", "Lock", GLib.Variant("(ao)", ([colecao],)))

    def colecao_com_chave(self, nome: str) -> str:
        colecao = self.chamar(
            RAIZ, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "CreateWithMasterPassword",
            GLib.Variant("(a{sv}(oayays))", ({"org.freedesktop.Secret.Collection.Label": GLib.Variant("s", nome)},
                                              self.segredo(SENHA.encode()))))[0]
        atributos = {"service": "taveloapp", "account": "chave-das-gravacoes", "lugar": "arquivo",
                     "xdg:schema": "taveloapp.Chaveiro"}
        self.chamar(colecao, "org.freedesktop.Secret.Collection", "CreateItem", GLib.Variant(
            "(a{sv}(oayays)b)",
            ({"org.freedesktop.Secret.Item.Label": GLib.Variant("s", "Tavelo: chave-das-gravacoes"),
              "org.freedesktop.Secret.Item.Attributes": GLib.Variant("a{ss}", atributos)},
             self.segredo(os.urandom(32), "application/octet-stream"), True)))
        return colecao


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    c = Chaveiro()
    if sys.argv[1] == "destrancar":
        c.destrancar(sys.argv[2] if len(sys.argv) > 2 else c.padrao())
    elif sys.argv[1] == "trancar" and len(sys.argv) == 3:
        c.trancar(sys.argv[2])
    elif sys.argv[1] == "colecao-com-chave" and len(sys.argv) == 3:
        print(c.colecao_com_chave(sys.argv[2]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""O gerenciador de sessão do GNOME do laboratório: o nome org.gnome.SessionManager na sessão D-Bus
do cenário, com RegisterClient e UnregisterClient e a interface privada de cada cliente, como o
gnome-session fala com os apps. Ordens pela entrada padrão, uma por linha:

  consulta   QueryEndSession(0) a cada cliente (a sessão pode acabar?)
  fim        EndSession(0) a cada cliente (a sessão está acabando: guarde e responda)

Cada acontecimento vira uma linha na saída padrão: "pronto", "registrado <app> <caminho>",
"resposta <caminho> <true|false>", "saiu <caminho>". Sai quando a entrada fecha."""
import sys

from gi.repository import Gio, GLib

GERENTE = """<node><interface name="org.gnome.SessionManager">
  <method name="RegisterClient"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="o" direction="out"/></method>
  <method name="UnregisterClient"><arg type="o" direction="in"/></method>
</interface></node>"""
CLIENTE = """<node><interface name="org.gnome.SessionManager.ClientPrivate">
  <method name="EndSessionResponse"><arg type="b" direction="in"/><arg type="s" direction="in"/></method>
  <signal name="QueryEndSession"><arg type="u"/></signal>
  <signal name="EndSession"><arg type="u"/></signal>
  <signal name="CancelEndSession"/>
  <signal name="Stop"/>
</interface></node>"""
INTERFACE_DO_CLIENTE = "org.gnome.SessionManager.ClientPrivate"


def dizer(texto: str):
    print(texto, flush=True)


class Gerente:
    def __init__(self, conexao: Gio.DBusConnection):
        self.conexao = conexao
        self.clientes: dict[str, int] = {}
        self.registrados = 0
        self.no_gerente = Gio.DBusNodeInfo.new_for_xml(GERENTE).interfaces[0]
        self.no_cliente = Gio.DBusNodeInfo.new_for_xml(CLIENTE).interfaces[0]
        conexao.register_object("/org/gnome/SessionManager", self.no_gerente, self.chamada_ao_gerente)

    def chamada_ao_gerente(self, conexao, remetente, caminho, interface, metodo, parametros, invocacao):
        if metodo == "RegisterClient":
            app, _partida = parametros.unpack()
            self.registrados += 1
            cliente = f"/org/gnome/SessionManager/Client{self.registrados}"
            self.clientes[cliente] = conexao.register_object(cliente, self.no_cliente, self.chamada_ao_cliente)
            dizer(f"registrado {app} {cliente}")
            invocacao.return_value(GLib.Variant("(o)", (cliente,)))
        elif metodo == "UnregisterClient":
            (cliente,) = parametros.unpack()
            if cliente in self.clientes:
                conexao.unregister_object(self.clientes.pop(cliente))
            dizer(f"saiu {cliente}")
            invocacao.return_value(None)

    def chamada_ao_cliente(self, conexao, remetente, caminho, interface, metodo, parametros, invocacao):
        if metodo == "EndSessionResponse":
            pode, _motivo = parametros.unpack()
            dizer(f"resposta {caminho} {'true' if pode else 'false'}")
            invocacao.return_value(None)

    def emitir(self, nome: str):
        for cliente in self.clientes:
            self.conexao.emit_signal(None, cliente, INTERFACE_DO_CLIENTE, nome, GLib.Variant("(u)", (0,)))


def main():
    laco = GLib.MainLoop()
    conexao = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    gerente = Gerente(conexao)

    def ganhou(*_):
        dizer("pronto")

    def perdeu(*_):
        dizer("o nome org.gnome.SessionManager já tem dono")
        laco.quit()

    Gio.bus_own_name_on_connection(conexao, "org.gnome.SessionManager", Gio.BusNameOwnerFlags.NONE, ganhou, perdeu)

    def ordem(fonte, condicao):
        linha = sys.stdin.readline()
        if not linha:
            laco.quit()
            return False
        comando = linha.strip()
        if comando == "consulta":
            gerente.emitir("QueryEndSession")
        elif comando == "fim":
            gerente.emitir("EndSession")
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, ordem)
    laco.run()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Fala com o KWin de um cenário pelo D-Bus da sessão, num processo à parte (o laboratório o roda
com o ambiente da pessoa e um prazo):

  kde.py captura ARQUIVO   captura a tela inteira em PNG (org.kde.KWin.ScreenShot2; o KWin do
                           laboratório parte sem a conferência de quem pede)
  kde.py clicar X Y        clica com o botão principal no ponto (X, Y) da tela, pela entrada falsa do
                           KWin (org_kde_kwin_fake_input, falada direto no soquete do Wayland)
  kde.py janelas           imprime em JSON as janelas do KWin: app id (desktopFileName), classe,
                           título, pid, tipo, se tem moldura e as caixas da moldura e do conteúdo
                           (o buffer do cliente)

As janelas vêm de um script do KWin que as manda, pelo callDBus dele, a um objeto deste processo.
"""
import os
import socket
import struct
import sys
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gio, GLib, GdkPixbuf  # noqa: E402

PRAZO_MS = 10000
RECEPTOR = "/Receptor"
INTERFACE_DO_RECEPTOR = "com.quorvo.Tavelo.Laboratorio"
# QImage::Format_RGB32, ARGB32 e ARGB32_Premultiplied: quatro bytes por pixel, BGRA na memória.
FORMATOS_DE_32_BITS = (4, 5, 6)

SCRIPT_DAS_JANELAS = """
function caixa(r) { return r ? [r.x, r.y, r.width, r.height] : null; }
var lista = [];
var janelas = workspace.clientList();
for (var i = 0; i < janelas.length; ++i) {
    var j = janelas[i];
    lista.push({"app-id": j.desktopFileName, "classe": j.resourceClass, "titulo": j.caption,
                "pid": j.pid, "normal": j.normalWindow, "notificacao": j.notification || j.criticalNotification,
                "sem-moldura": j.noBorder, "moldura": caixa(j.frameGeometry), "buffer": caixa(j.bufferGeometry),
                "minimizada": j.minimized});
}
callDBus("%(servico)s", "%(caminho)s", "%(interface)s", "Janelas", JSON.stringify(lista));
"""


def barramento():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def chamar(bus, destino, caminho, interface, metodo, argumentos=None, resposta=None):
    return bus.call_sync(destino, caminho, interface, metodo, argumentos,
                         GLib.VariantType(resposta) if resposta else None, 0, PRAZO_MS, None)


def captura(arquivo):
    bus = barramento()
    leitura, escrita = os.pipe()
    descritores = Gio.UnixFDList.new_from_array([escrita])  # fica com o descritor de escrita
    r, _ = bus.call_with_unix_fd_list_sync(
        "org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureActiveScreen",
        GLib.Variant("(a{sv}h)", ({"native-resolution": GLib.Variant("b", True)}, 0)), GLib.VariantType("(a{sv})"),
        0, PRAZO_MS, descritores, None)
    descritores.steal_fds()
    os.close(escrita)
    meta = r.unpack()[0]
    largura, altura, linha = meta["width"], meta["height"], meta["stride"]
    if meta.get("type") != "raw" or meta.get("format") not in FORMATOS_DE_32_BITS:
        raise SystemExit(f"captura num formato que não sei ler: {meta}")
    dados = bytearray()
    with os.fdopen(leitura, "rb") as f:
        while len(dados) < linha * altura:
            pedaco = f.read(linha * altura - len(dados))
            if not pedaco:
                break
            dados += pedaco
    if len(dados) < linha * altura:
        raise SystemExit(f"captura incompleta: {len(dados)} de {linha * altura} bytes")
    rgba = bytearray(largura * altura * 4)
    for y in range(altura):
        origem = dados[y * linha: y * linha + largura * 4]
        destino = y * largura * 4
        rgba[destino + 0: destino + largura * 4: 4] = origem[2::4]
        rgba[destino + 1: destino + largura * 4: 4] = origem[1::4]
        rgba[destino + 2: destino + largura * 4: 4] = origem[0::4]
        rgba[destino + 3: destino + largura * 4: 4] = origem[3::4] if meta["format"] != 4 else b"\xff" * largura
    imagem = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(rgba)), GdkPixbuf.Colorspace.RGB, True, 8,
                                             largura, altura, largura * 4)
    imagem.savev(arquivo, "png", [], [])
    print(arquivo)


class Wayland:
    """Um cliente mínimo do protocolo Wayland, só com o que o clique pede: o registro dos globais,
    o bind e pedidos com inteiros, números fixos e textos."""

    def __init__(self):
        self.soquete = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.soquete.settimeout(PRAZO_MS / 1000)
        self.soquete.connect(os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"]))
        self.proximo = 2
        self.recebido = b""
        self.registro = self.novo()
        self.pedir(1, 1, ("u", self.registro))  # wl_display.get_registry
        self.globais = {}
        self.sincronizar()

    def novo(self) -> int:
        self.proximo += 1
        return self.proximo - 1

    def pedir(self, objeto: int, codigo: int, *argumentos):
        corpo = b""
        for tipo, valor in argumentos:
            if tipo == "u":
                corpo += struct.pack("=I", valor)
            elif tipo == "f":
                corpo += struct.pack("=i", round(valor * 256))
            else:
                texto = valor.encode() + b"\0"
                corpo += struct.pack("=I", len(texto)) + texto + b"\0" * (-len(texto) % 4)
        self.soquete.sendall(struct.pack("=II", objeto, (8 + len(corpo)) << 16 | codigo) + corpo)

    def sincronizar(self):
        """wl_display.sync: espera o done, guardando os globais anunciados e parando num erro."""
        retorno = self.novo()
        self.pedir(1, 0, ("u", retorno))
        while True:
            while len(self.recebido) < 8 or len(self.recebido) < struct.unpack_from("=II", self.recebido)[1] >> 16:
                pedaco = self.soquete.recv(65536)
                if not pedaco:
                    raise SystemExit("o compositor fechou a conexão Wayland")
                self.recebido += pedaco
            objeto, tamanho_e_codigo = struct.unpack_from("=II", self.recebido)
            tamanho, codigo = tamanho_e_codigo >> 16, tamanho_e_codigo & 0xFFFF
            corpo, self.recebido = self.recebido[8:tamanho], self.recebido[tamanho:]
            if objeto == 1 and codigo == 0:  # wl_display.error
                _, erro, comprimento = struct.unpack_from("=III", corpo)
                raise SystemExit(f"erro do Wayland {erro}: {corpo[12:12 + comprimento - 1].decode(errors='replace')}")
            if objeto == self.registro and codigo == 0:  # wl_registry.global
                nome, comprimento = struct.unpack_from("=II", corpo)
                interface = corpo[8:8 + comprimento - 1].decode()
                versao = struct.unpack_from("=I", corpo, 8 + comprimento + (-comprimento % 4))[0]
                self.globais[interface] = (nome, versao)
            if objeto == retorno and codigo == 0:  # wl_callback.done
                return

    def ligar(self, interface: str, versao_minima: int) -> int:
        if interface not in self.globais or self.globais[interface][1] < versao_minima:
            raise SystemExit(f"o compositor não anuncia {interface} {versao_minima}: {sorted(self.globais)}")
        nome, versao = self.globais[interface]
        objeto = self.novo()
        self.pedir(self.registro, 0, ("u", nome), ("s", interface), ("u", min(versao, versao_minima)), ("u", objeto))
        return objeto


def clicar(x, y):
    BTN_LEFT = 0x110
    wayland = Wayland()
    entrada = wayland.ligar("org_kde_kwin_fake_input", 3)
    wayland.pedir(entrada, 0, ("s", "Laboratório do Tavelo"), ("s", "os cliques do cenário de ponta a ponta"))
    wayland.pedir(entrada, 9, ("f", x), ("f", y))  # pointer_motion_absolute
    wayland.sincronizar()
    time.sleep(0.3)
    for estado in (1, 0):
        wayland.pedir(entrada, 2, ("u", BTN_LEFT), ("u", estado))  # button
        wayland.sincronizar()
        time.sleep(0.08)
    print(f"{x} {y}")


def janelas():
    bus = barramento()
    recebido = []
    laco = GLib.MainLoop()
    no = Gio.DBusNodeInfo.new_for_xml(
        f"<node><interface name='{INTERFACE_DO_RECEPTOR}'><method name='Janelas'>"
        "<arg type='s' direction='in'/></method></interface></node>")

    def ao_chamar(_con, _remetente, _caminho, _interface, metodo, argumentos, invocacao):
        if metodo == "Janelas":
            recebido.append(argumentos.unpack()[0])
            laco.quit()
        invocacao.return_value(None)

    registro = bus.register_object(RECEPTOR, no.interfaces[0], ao_chamar, None, None)
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
        f.write(SCRIPT_DAS_JANELAS % {"servico": bus.get_unique_name(), "caminho": RECEPTOR,
                                      "interface": INTERFACE_DO_RECEPTOR})
        script = f.name
    plugin = f"tavelo-janelas-{os.getpid()}"
    try:
        numero = chamar(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                        GLib.Variant("(ss)", (script, plugin)), "(i)").unpack()[0]
        if numero < 0:
            raise SystemExit("o KWin não carregou o script das janelas")
        # O objeto do script carregado: /Scripting/ScriptN no KWin 5.27, /N nos anteriores.
        for caminho in (f"/Scripting/Script{numero}", f"/{numero}"):
            try:
                chamar(bus, "org.kde.KWin", caminho, "org.kde.kwin.Script", "run")
                break
            except GLib.Error as e:
                falha = e
        else:
            raise SystemExit(f"o KWin não rodou o script das janelas: {falha.message}")
        GLib.timeout_add(PRAZO_MS, laco.quit)
        laco.run()
    finally:
        try:
            chamar(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                   GLib.Variant("(s)", (plugin,)), "(b)")
        except GLib.Error:
            pass
        bus.unregister_object(registro)
        os.unlink(script)
    if not recebido:
        raise SystemExit("o script do KWin não mandou as janelas")
    print(recebido[0])


def main():
    comando = sys.argv[1] if len(sys.argv) > 1 else ""
    if comando == "captura" and len(sys.argv) == 3:
        captura(sys.argv[2])
    elif comando == "clicar" and len(sys.argv) == 4:
        clicar(float(sys.argv[2]), float(sys.argv[3]))
    elif comando == "janelas":
        janelas()
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())

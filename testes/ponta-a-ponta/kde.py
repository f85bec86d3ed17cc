#!/usr/bin/env python3
"""Fala com o KWin de um cenário pelo D-Bus da sessão, num processo à parte (o laboratório o roda
com o ambiente da pessoa e um prazo):

  kde.py captura ARQUIVO   captura a tela inteira em PNG (org.kde.KWin.ScreenShot2; o KWin do
                           laboratório parte sem a conferência de quem pede)
  kde.py janelas           imprime em JSON as janelas do KWin: app id (desktopFileName), classe,
                           título, pid, tipo, se tem moldura e as caixas da moldura e do conteúdo
                           (o buffer do cliente)

As janelas vêm de um script do KWin que as manda, pelo callDBus dele, a um objeto deste processo.
"""
import os
import sys
import tempfile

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
    elif comando == "janelas":
        janelas()
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())

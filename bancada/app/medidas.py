"""Medidas de um processo pelo /proc e das janelas dele no X11, para a bancada do app."""
import ctypes
import ctypes.util
import os
import signal
import subprocess
import time
from pathlib import Path

TIQUE = os.sysconf("SC_CLK_TCK")


def cpu_do_processo(pid: int) -> float:
    """Segundos de CPU (usuário + sistema) do processo inteiro: todas as threads, vivas e já terminadas."""
    with open(f"/proc/{pid}/stat") as f:
        linha = f.read()
    campos = linha[linha.rindex(")") + 2:].split()
    return (int(campos[11]) + int(campos[12])) / TIQUE


def cpu_por_thread(pid: int) -> dict[str, float]:
    """Segundos de CPU de cada thread viva, com precisão de nanossegundo (schedstat), somados por nome."""
    r: dict[str, float] = {}
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{t}/comm") as f:
                nome = f.read().strip()
            with open(f"/proc/{pid}/task/{t}/schedstat") as f:
                ns = int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            continue
        r[nome] = r.get(nome, 0.0) + ns / 1e9
    return r


def cpu_da_thread_principal(pid: int) -> float:
    """Segundos de CPU da thread principal (a de id igual ao pid), pelo schedstat."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def cpu_ns(pid: int) -> float:
    """Segundos de CPU das threads vivas do processo, com precisão de nanossegundo (schedstat)."""
    return sum(cpu_por_thread(pid).values())


def memoria(pid: int) -> dict[str, float]:
    """RSS (status) e PSS (smaps_rollup) em MB."""
    r = {}
    with open(f"/proc/{pid}/status") as f:
        for linha in f:
            if linha.startswith(("VmRSS:", "VmHWM:")):
                r[linha.split(":")[0]] = int(linha.split()[1]) / 1024
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for linha in f:
            if linha.startswith(("Pss:", "Pss_Anon:", "Pss_File:")):
                r[linha.split(":")[0]] = int(linha.split()[1]) / 1024
    return r


def maiores_mapeamentos(pid: int, quantos: int = 12) -> list[tuple[str, float]]:
    """Os arquivos (ou [anon], [heap]) com mais PSS, em MB, pelo smaps."""
    somas: dict[str, float] = {}
    nome = "?"
    with open(f"/proc/{pid}/smaps") as f:
        for linha in f:
            partes = linha.split()
            if not partes:
                continue
            if not partes[0].endswith(":"):
                nome = partes[5] if len(partes) > 5 else "[anon]"
            elif partes[0] == "Pss:":
                somas[nome] = somas.get(nome, 0.0) + int(partes[1]) / 1024.0
    return sorted(somas.items(), key=lambda x: -x[1])[:quantos]


class Janela:
    """Uma medida de CPU e memória de `segundos` sobre o processo, com amostras de memória a cada 5 s."""

    def __init__(self, pid: int, segundos: float, referencia: int | None = None):
        self.pid, self.segundos, self.referencia = pid, segundos, referencia

    def medir(self, vivo=lambda: True) -> dict:
        pid = self.pid
        threads0 = cpu_por_thread(pid)
        principal0 = cpu_da_thread_principal(pid)
        ref0 = cpu_do_processo(self.referencia) if self.referencia else 0.0
        cpu0, t0 = cpu_do_processo(pid), time.monotonic()
        picos = {"VmRSS": 0.0, "Pss": 0.0}
        fim = t0 + self.segundos
        while True:
            agora = time.monotonic()
            if agora >= fim:
                break
            time.sleep(min(5.0, fim - agora))
            if not vivo():
                raise RuntimeError("o tavelo saiu no meio da medida")
            m = memoria(pid)
            for k in picos:
                picos[k] = max(picos[k], m.get(k, 0.0))
        cpu1, t1 = cpu_do_processo(pid), time.monotonic()
        ref1 = cpu_do_processo(self.referencia) if self.referencia else 0.0
        threads1 = cpu_por_thread(pid)
        principal1 = cpu_da_thread_principal(pid)
        decorrido = t1 - t0
        por_thread = {n: (threads1.get(n, 0.0) - threads0.get(n, 0.0)) / decorrido * 100 for n in threads1}
        return {
            "decorrido": decorrido,
            "cpu": (cpu1 - cpu0) / decorrido * 100,
            # Com precisão de ns, mas só das threads vivas nas duas pontas.
            "cpu_ns": sum(max(0.0, v) for v in por_thread.values()),
            "principal": (principal1 - principal0) / decorrido * 100,
            "por_thread": sorted(((v, n) for n, v in por_thread.items() if v > 0), reverse=True),
            "memoria": memoria(pid),
            "picos": picos,
            "referencia": (ref1 - ref0) / decorrido * 100,
        }


class Lancado:
    """Um comando sob o bancada-lancador: a CPU do regime pelas threads do filho e, no fim, o pico
    de memória dele pelo wait4 (o lançador é pequeno: o pico de quem lança não entra na conta)."""

    def __init__(self, lancador: Path, pasta: Path, comando: list[str], ambiente: dict):
        self.resultado = pasta / f"lancado-{os.getpid()}-{time.monotonic_ns()}.txt"
        self.processo = subprocess.Popen([str(lancador), str(self.resultado), *comando], env=ambiente,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)

    def filho(self) -> int | None:
        try:
            with open(f"/proc/{self.processo.pid}/task/{self.processo.pid}/children") as f:
                pids = f.read().split()
        except FileNotFoundError:
            return None
        return int(pids[0]) if pids else None

    def encerrar(self) -> tuple[float, float] | None:
        """Pede a saída (SIGINT: o ffmpeg fecha o arquivo) e devolve (CPU total em s, pico em MB)."""
        if self.processo.poll() is None:
            self.processo.send_signal(signal.SIGINT)
            try:
                self.processo.wait(10)
            except subprocess.TimeoutExpired:
                self.processo.kill()
                self.processo.wait(10)
        try:
            cpu, pico, _ = self.resultado.read_text().split()
            self.resultado.unlink()
            return float(cpu), int(pico) / 1024
        except (FileNotFoundError, ValueError):
            return None


# ---- X11 pela libX11 (ctypes): janelas do processo pela propriedade _NET_WM_PID que o Qt põe ----

class _EventoDeCliente(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Evento(ctypes.Union):
    _fields_ = [("cliente", _EventoDeCliente), ("bytes", ctypes.c_char * 192)]


class _Atributos(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_x11 = None
_TratadorDeErro = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def _ignorar_erro(_tela, _evento) -> int:
    # O tratador padrão da libX11 encerra o processo (uma janela que some entre o XQueryTree e o
    # XGetWindowAttributes dá BadWindow) sem passar pelos finally que param o laboratório. A
    # chamada que falhou devolve o erro; quem chama trata a janela como sumida.
    return 0


_tratador = _TratadorDeErro(_ignorar_erro)  # referência viva enquanto a libX11 o usa


def _xlib():
    global _x11
    if _x11 is None:
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XSetErrorHandler.argtypes = [_TratadorDeErro]
        x.XSetErrorHandler(_tratador)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_Atributos)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _x11 = x
    return _x11


class Tela:
    """Uma conexão com a tela X11 (o DISPLAY do laboratório)."""

    def __init__(self, display: str):
        self.x = _xlib()
        self.d = self.x.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError(f"não abri a tela {display}")
        self.raiz = self.x.XDefaultRootWindow(self.d)
        self.atomo_pid = self.x.XInternAtom(self.d, b"_NET_WM_PID", 0)

    def fechar(self):
        self.x.XCloseDisplay(self.d)

    def _pid_da_janela(self, w: int) -> int | None:
        tipo, formato, n, resto = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        dados = ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.d, w, self.atomo_pid, 0, 1, 0, 6, ctypes.byref(tipo), ctypes.byref(formato),
                                     ctypes.byref(n), ctypes.byref(resto), ctypes.byref(dados)) != 0:
            return None
        try:
            if n.value != 1 or formato.value != 32 or not dados.value:
                return None
            return ctypes.cast(dados, ctypes.POINTER(ctypes.c_ulong))[0]
        finally:
            if dados.value:
                self.x.XFree(dados)

    def janelas_visiveis(self, pid: int) -> list[int]:
        """Janelas de topo mapeadas (IsViewable) cuja _NET_WM_PID é o pid."""
        raiz, pai, filhos, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.d, self.raiz, ctypes.byref(raiz), ctypes.byref(pai), ctypes.byref(filhos),
                                 ctypes.byref(n)):
            return []
        ids = [filhos[i] for i in range(n.value)]
        if filhos:
            self.x.XFree(filhos)
        r = []
        for w in ids:
            a = _Atributos()
            if self.x.XGetWindowAttributes(self.d, w, ctypes.byref(a)) and a.map_state == 2 \
                    and self._pid_da_janela(w) == pid:
                r.append(w)
        return r


def janelas_visiveis(pid: int, ambiente: dict) -> list[int]:
    tela = Tela(ambiente["DISPLAY"])
    try:
        return tela.janelas_visiveis(pid)
    finally:
        tela.fechar()


def fechar_janela(janela: int, display: str):
    """Pede o fechamento como o gerenciador de janelas faz: WM_DELETE_WINDOW do WM_PROTOCOLS."""
    x = _xlib()
    d = x.XOpenDisplay(display.encode())
    if not d:
        raise RuntimeError(f"não abri a tela {display}")
    try:
        e = _Evento()
        e.cliente.type = 33  # ClientMessage
        e.cliente.send_event = 1
        e.cliente.window = janela
        e.cliente.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
        e.cliente.format = 32
        e.cliente.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        e.cliente.data[1] = 0  # CurrentTime
        x.XSendEvent(d, janela, 0, 0, ctypes.byref(e))
        x.XFlush(d)
    finally:
        x.XCloseDisplay(d)

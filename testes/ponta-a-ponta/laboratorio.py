"""O laboratório dos cenários de ponta a ponta: o Tavelo instalado rodando como a pessoa o roda.

Cada Laboratorio sobe os próprios serviços, privados (nada de portas fixas ou nomes globais, para
os cenários rodarem em paralelo): a tela (um Xvfb ou, com tela="gnome", um GNOME Shell sem monitor
no Wayland, com ou sem a extensão AppIndicator, ou, com tela="kde", um KWin sem monitor no Wayland
com o plasmashell), uma sessão D-Bus com o gnome-keyring (destrancado ou
trancado), o PulseAudio ou o PipeWire (pipewire + wireplumber + pipewire-pulse) com tavelo_saida,
tavelo_voz e tavelo_microfone, e o Portal local com a autorização automática. Tudo o que ele sobe
morre no fim, mesmo em falha; os registros ficam em `raiz`, mantida e impressa quando o cenário falha
(TAVELO_MANTER_REGISTROS=1 a mantém sempre; TAVELO_REGISTROS_DA_PONTA troca a pasta onde ela é criada,
/tmp por padrão).

    with Laboratorio(compilacao, servidor="pipewire") as lab:
        lab.instalar()
        lab.abrir_tavelo()
        lab.entrar()
"""
from __future__ import annotations

import json
import math
import os
import re
import shutil
import signal
import ssl
import struct
import subprocess
import sys
import tempfile
import time
from datetime import datetime
import urllib.error
import urllib.request
from pathlib import Path

AQUI = Path(__file__).resolve().parent
RAIZ_DO_REPOSITORIO = AQUI.parent.parent
NAVEGADOR = RAIZ_DO_REPOSITORIO / "ferramentas" / "portal-local" / "navegador-automatico.py"
ACESSIBILIDADE = AQUI / "acessibilidade.py"
GNOME = AQUI / "gnome.py"
KDE = AQUI / "kde.py"
EXTENSAO_APPINDICATOR = "ubuntu-appindicators@ubuntu.com"
MONITOR_DO_GNOME = (1280, 800)
MONITOR_DO_KDE = (1280, 800)
# O python3 do Debian, que tem o gi (gir1.2-atspi-2.0), mesmo quando outro vem antes no PATH.
PYTHON_DO_SISTEMA = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable

# A senha só abre o chaveiro descartável do cenário, criado na raiz e apagado no fim.
SENHA_DO_CHAVEIRO = os.environ.get("TAVELO_SENHA_DO_CHAVEIRO_DE_TESTE", "senha-do-chaveiro-descartavel")

# Um cabeçalho MPEG-4: a caixa "ftyp" seguida de uma marca conhecida.
CABECALHO_MP4 = re.compile(rb"ftyp(?:isom|iso[2-9]|mp4[12]|M4A |M4B |dash|avc1|3gp[0-9]|qt  )")


def esperar(condicao, prazo: float, descricao: str):
    """Chama condicao() até ela dar um valor verdadeiro (que devolve); AssertionError no prazo."""
    fim = time.monotonic() + prazo
    while True:
        valor = condicao()
        if valor:
            return valor
        if time.monotonic() >= fim:
            raise AssertionError(f"Esperei {prazo:g} s e não aconteceu: {descricao}")
        time.sleep(0.2)


TIPOS_DO_NAVEGADOR = ("x-scheme-handler/https", "x-scheme-handler/http")


def _lancador_que_falha(caminho: Path, anotados: Path) -> Path:
    """Um lançador de navegador que anota o endereço recebido em `anotados` e falha."""
    caminho.parent.mkdir(parents=True, exist_ok=True)
    caminho.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{anotados}'\nexit 1\n")
    caminho.chmod(0o755)
    return caminho


def _registrar_navegador(aplicativos: Path, nome: str, titulo: str, executavel: Path, listas: list[Path]):
    """Uma entrada .desktop `nome` para https e http em `aplicativos`, padrão em cada lista dada."""
    aplicativos.mkdir(parents=True, exist_ok=True)
    (aplicativos / f"{nome}.desktop").write_text(
        f"[Desktop Entry]\nType=Application\nName={titulo}\n"
        f"Exec={executavel} %u\nMimeType={';'.join(TIPOS_DO_NAVEGADOR)};\n")
    padrao = "[Default Applications]\n" + "".join(f"{t}={nome}.desktop\n" for t in TIPOS_DO_NAVEGADOR)
    for lista in listas:
        lista.write_text(padrao)


def tem_cabecalho_mp4(caminho: Path) -> bool:
    """O arquivo tem um cabeçalho MPEG-4 ("ftyp" com uma marca) em qualquer ponto?"""
    try:
        with open(caminho, "rb") as f:
            anterior = b""
            while True:
                pedaco = f.read(1 << 20)
                if not pedaco:
                    return False
                if CABECALHO_MP4.search(anterior + pedaco):
                    return True
                anterior = pedaco[-16:]
    except OSError:
        return False


def conferir_m4a(caminho: Path) -> dict:
    """Codec, taxa, canais e duração (ffprobe) e a frequência dominante de cada canal (Hz, pelos
    cruzamentos de zero do trecho do meio; 0 em silêncio) e o nível RMS de cada canal."""
    sonda = subprocess.run(
        ["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", str(caminho)],
        capture_output=True, text=True, timeout=60, check=True)
    dados = json.loads(sonda.stdout)
    fluxos = [s for s in dados.get("streams", []) if s.get("codec_type") == "audio"]
    if not fluxos:
        raise AssertionError(f"{caminho} não tem fluxo de áudio: {sonda.stdout}")
    fluxo = fluxos[0]
    taxa = int(fluxo.get("sample_rate", 0))
    canais = int(fluxo.get("channels", 0))
    duracao = float(fluxo.get("duration") or dados.get("format", {}).get("duration") or 0)
    pcm = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", str(caminho), "-f", "f32le", "-acodec", "pcm_f32le", "-"],
        capture_output=True, timeout=120, check=True).stdout
    n = len(pcm) // 4
    amostras = struct.unpack(f"<{n}f", pcm[: n * 4])
    frequencias, niveis = [], []
    for c in range(max(canais, 1)):
        canal = amostras[c::max(canais, 1)]
        # O trecho do meio: longe do começo e do fim, onde o codificador e a detecção mexem.
        trecho = canal[len(canal) // 4: 3 * len(canal) // 4]
        if not trecho or taxa <= 0:
            frequencias.append(0.0)
            niveis.append(0.0)
            continue
        rms = math.sqrt(sum(x * x for x in trecho) / len(trecho))
        niveis.append(rms)
        if rms < 0.005:
            frequencias.append(0.0)
            continue
        cruzamentos = sum(1 for a, b in zip(trecho, trecho[1:]) if (a < 0) != (b < 0))
        frequencias.append(cruzamentos / 2.0 / (len(trecho) / taxa))
    return {"codec": fluxo.get("codec_name"), "taxa": taxa, "canais": canais, "duracao": duracao,
            "frequencias": frequencias, "niveis": niveis}


def silencios(caminho: Path, janela: float = 0.05, limiar: float = 0.005) -> list[dict]:
    """Por canal: quanto tempo o áudio leva para ter som (janelas de 50 ms com RMS acima do limiar)
    e o maior buraco de silêncio depois disso, fora do último meio segundo."""
    pcm = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", str(caminho), "-f", "f32le", "-acodec", "pcm_f32le", "-ac", "2",
         "-ar", "16000", "-"], capture_output=True, timeout=120, check=True).stdout
    n = len(pcm) // 4
    amostras = struct.unpack(f"<{n}f", pcm[: n * 4])
    passo = int(16000 * janela)
    resultado = []
    for c in range(2):
        canal = amostras[c::2]
        com_som = [math.sqrt(sum(x * x for x in canal[i:i + passo]) / passo) >= limiar
                   for i in range(0, len(canal) - passo + 1, passo)]
        primeiro = next((i for i, v in enumerate(com_som) if v), len(com_som))
        fim = max(primeiro, len(com_som) - int(0.5 / janela))
        maior = atual = 0
        for v in com_som[primeiro:fim]:
            atual = 0 if v else atual + 1
            maior = max(maior, atual)
        resultado.append({"ate_o_som": primeiro * janela, "maior_buraco": maior * janela})
    return resultado


def conferir_continuidade(caminho: Path, registrar, ate_o_som: float = 0.5, buraco: float = 0.25):
    """Os dois canais têm som desde o começo do arquivo (até `ate_o_som`) e sem buracos maiores que
    `buraco`: as duas fontes correm logo que a gravação começa, e nenhuma para no meio."""
    medidas = silencios(caminho)
    registrar(f"silêncios por canal: {medidas}")
    for c, m in enumerate(medidas):
        assert m["ate_o_som"] <= ate_o_som, f"canal {c + 1} mudo nos primeiros {m['ate_o_som']:.2f} s: {medidas}"
        assert m["maior_buraco"] <= buraco, f"canal {c + 1} com {m['maior_buraco']:.2f} s de silêncio: {medidas}"


def conferir_tons(caminho: Path, registrar, microfone_hz: int = 440, computador_hz: int = 1000) -> dict:
    """O .m4a de uma reunião com tons: AAC, 16 kHz, dois canais, o tom do microfone no canal 1 e o
    do computador no canal 2 (3 % de folga). Devolve o que conferir_m4a leu, para o resto."""
    m4a = conferir_m4a(caminho)
    registrar(f"m4a: {m4a}")
    assert m4a["codec"] == "aac" and m4a["taxa"] == 16000 and m4a["canais"] == 2, m4a
    for canal, hz in ((0, microfone_hz), (1, computador_hz)):
        achada = m4a["frequencias"][canal]
        assert abs(achada - hz) <= hz * 0.03, f"canal {canal + 1}: {achada:.1f} Hz, esperava {hz} Hz ({m4a})"
    return m4a


class PortalLocal:
    """O Portal substituto do cenário e o controle dele (/_controle/…), por HTTPS conferido com a CA."""

    def __init__(self, executavel: Path, dados: Path, registro: Path, opcoes=()):
        self.dados = dados
        dados.mkdir(parents=True, exist_ok=True)
        self._registro = open(registro, "ab")
        self.processo = subprocess.Popen(
            [str(executavel), "--porta", "0", "--dados", str(dados), "--autorizacao", "automatica", *opcoes],
            stdout=subprocess.PIPE, stderr=self._registro, stdin=subprocess.DEVNULL, start_new_session=True)
        linha = _ler_linha(self.processo.stdout, 20)
        m = re.match(r"^portal-local pronto porta=(\d+) ca=(.+)$", linha.strip())
        if not m:
            self.encerrar()
            raise RuntimeError(f"o Portal local não ficou pronto (disse: {linha!r}); registro em {registro}")
        self.porta = int(m.group(1))
        self.ca = Path(m.group(2))
        self.endereco = f"https://127.0.0.1:{self.porta}/"
        self._contexto = ssl.create_default_context(cafile=str(self.ca))

    def controle(self, metodo: str, caminho: str, corpo=None) -> tuple[int, object]:
        dados = None if corpo is None else json.dumps(corpo).encode()
        pedido = urllib.request.Request(
            f"https://127.0.0.1:{self.porta}/_controle/{caminho.lstrip('/')}", data=dados, method=metodo,
            headers={"Content-Type": "application/json"} if dados is not None else {})
        try:
            with urllib.request.urlopen(pedido, context=self._contexto, timeout=15) as r:
                status, texto = r.status, r.read()
        except urllib.error.HTTPError as e:
            status, texto = e.code, e.read()
        try:
            return status, json.loads(texto) if texto else None
        except ValueError:
            return status, texto.decode(errors="replace")

    def _pedir(self, metodo, caminho, corpo=None):
        status, resposta = self.controle(metodo, caminho, corpo)
        if status != 200:
            raise AssertionError(f"controle {metodo} {caminho} respondeu {status}: {resposta}")
        return resposta

    def gravacoes(self) -> list[dict]:
        return self._pedir("GET", "gravacoes")

    def unica_gravacao(self, folga: float = 3.0) -> dict:
        """Espera `folga` segundos (um envio repetido apareceria nesse tempo) e exige uma gravação só."""
        time.sleep(folga)
        gravacoes = self.gravacoes()
        assert len(gravacoes) == 1, f"esperava uma gravação no Portal, vieram {len(gravacoes)}: {gravacoes}"
        return gravacoes[0]

    def audio_da_gravacao(self, gravacao: dict) -> Path:
        return Path(gravacao["caminhoDoArquivo"])

    def falhar(self, endpoint: str, status: int, vezes: int = 0):
        """As próximas `vezes` respostas do endpoint saem com `status` (0 = sempre)."""
        self._pedir("POST", "falhas", {"endpoint": endpoint, "status": status, "vezes": vezes})

    def limpar_falhas(self):
        self._pedir("DELETE", "falhas")

    def pedidos(self) -> list[dict]:
        return self._pedir("GET", "pedidos")

    def encerrar(self):
        _encerrar_processo(self.processo, signal.SIGTERM, 10)
        if self.processo.stdout:
            self.processo.stdout.close()
        self._registro.close()


def instante(texto: str) -> float:
    """Um horário dos campos do envio (ISO 8601 com milissegundos e fuso) em segundos da época."""
    return datetime.strptime(texto, "%Y-%m-%dT%H:%M:%S.%f%z").timestamp()


def campos_da_gravacao(gravacao: dict) -> dict:
    """Os campos de texto do envio ([nome, valor] na ordem em que chegaram) num dicionário."""
    return {nome: valor for nome, valor in gravacao.get("campos", [])}


class ReuniaoFalsa:
    """Um app de reunião falso: um parec gravando do microfone com application.process.binary dado."""

    def __init__(self, ambiente: dict, binario: str, registro: Path):
        amb = dict(ambiente)
        amb["PULSE_PROP_OVERRIDE"] = f"application.process.binary={binario} application.name={binario}"
        self._registro = open(registro, "ab")
        self.inicio = time.time()
        self.processo = subprocess.Popen(
            ["parec", "--raw", "--latency-msec=100", "--device=tavelo_microfone"], env=amb,
            stdout=subprocess.DEVNULL, stderr=self._registro, stdin=subprocess.DEVNULL, start_new_session=True)
        self.fim = None

    def parar(self):
        if self.fim is None:
            _encerrar_processo(self.processo, signal.SIGTERM, 5)
            self.fim = time.time()
            self._registro.close()


def _ler_linha(fluxo, prazo: float) -> str:
    """Uma linha de um pipe, com prazo (texto vazio no prazo ou no fim)."""
    import selectors
    seletor = selectors.DefaultSelector()
    seletor.register(fluxo, selectors.EVENT_READ)
    fim = time.monotonic() + prazo
    dados = b""
    try:
        while not dados.endswith(b"\n"):
            resta = fim - time.monotonic()
            if resta <= 0 or not seletor.select(resta):
                break
            b = os.read(fluxo.fileno(), 1)
            if not b:
                break
            dados += b
    finally:
        seletor.close()
    return dados.decode(errors="replace")


def _do_grupo(lider: int) -> list[int]:
    """Os outros processos vivos do grupo de `lider`."""
    pids = []
    for entrada in Path("/proc").iterdir():
        if not entrada.name.isdigit() or int(entrada.name) == lider:
            continue
        try:
            campos = (entrada / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if campos[0] != "Z" and int(campos[2]) == lider:
            pids.append(int(entrada.name))
    return pids


def _encerrar_processo(processo: subprocess.Popen, sinal=signal.SIGTERM, prazo: float = 10):
    """Encerra o processo e o grupo dele (todos partem em sessão própria); SIGKILL depois do prazo.
    Os outros do grupo vão antes, com o líder ainda vivo para colhê-los (os serviços que a sessão
    D-Bus ativa, por exemplo): órfãos virariam zumbis numa máquina cujo init não os colhe."""
    if processo is None:
        return
    if processo.poll() is None:
        outros = _do_grupo(processo.pid)
        for pid in outros:
            try:
                os.kill(pid, sinal)
            except (ProcessLookupError, PermissionError):
                pass
        fim = time.monotonic() + 2
        while outros and time.monotonic() < fim:
            outros = [p for p in outros if Path(f"/proc/{p}").exists() and not _zumbi(p)]
            time.sleep(0.05)
    for s in (sinal, signal.SIGKILL):
        try:
            os.killpg(processo.pid, signal.SIGCONT)
            os.killpg(processo.pid, s)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            processo.wait(timeout=prazo)
            # O líder saiu; os que sobraram no grupo também vão.
            try:
                os.killpg(processo.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            return
        except subprocess.TimeoutExpired:
            continue
    processo.wait(timeout=5)


class Laboratorio:
    def __init__(self, compilacao, servidor: str = "pulseaudio", chaveiro: str = "destrancado",
                 nome: str = "reuniao", tela: str = "xvfb", extensao: bool = True, carga: int = 0):
        if servidor not in ("pulseaudio", "pipewire"):
            raise ValueError(f"servidor desconhecido: {servidor}")
        if tela not in ("xvfb", "gnome", "kde"):
            raise ValueError(f"tela desconhecida: {tela}")
        self.tela = tela
        self.extensao = extensao
        if chaveiro not in ("destrancado", "trancado"):
            raise ValueError(f"chaveiro desconhecido: {chaveiro}")
        self.compilacao = Path(compilacao).resolve()
        self.servidor = servidor
        self.chaveiro = chaveiro
        self.nome = nome
        self.carga = carga
        self._processos: list[subprocess.Popen] = []  # serviços, na ordem em que subiram
        self._taveloes: list[subprocess.Popen] = []
        self._tons: list[subprocess.Popen] = []
        self._reunioes: list[ReuniaoFalsa] = []
        # Num terminal o diário aparece enquanto corre; senão, inteiro no fim (veja __exit__).
        self._ao_vivo = sys.stdout.isatty()
        self._abertos = 0
        self._parar_som = None
        self.portal: PortalLocal | None = None

    # ---- subir e descer ----

    def __enter__(self):
        _adotar_orfaos()
        # Fora de TAVELO_TESTE_TEMP, que o .ci/run apaga no fim: a pasta de um cenário que falhou fica.
        base = os.environ.get("TAVELO_REGISTROS_DA_PONTA") or tempfile.gettempdir()
        Path(base).mkdir(parents=True, exist_ok=True)
        self.raiz = Path(tempfile.mkdtemp(prefix=f"ponta-{self.nome}-{self.servidor}.", dir=base))
        self.casa = self.raiz / "casa"
        self.tmp = self.raiz / "tmp"
        self.execucao = self.raiz / "execucao"
        self.prefixo = self.casa / ".local"
        for pasta in (self.casa, self.tmp, self.execucao, self.casa / ".config", self.casa / ".local/share",
                      self.casa / ".local/state", self.casa / ".cache"):
            pasta.mkdir(parents=True, exist_ok=True)
        self.execucao.chmod(0o700)
        self._diario = open(self.raiz / "laboratorio.log", "a", encoding="utf-8")
        self.registrar(f"cenário {self.nome}, servidor {self.servidor}, chaveiro {self.chaveiro}")
        base_amb = {k: v for k, v in os.environ.items()
                    if not k.startswith(("XDG_", "DBUS_", "PULSE_", "PIPEWIRE_", "TAVELO_", "QT_", "WAYLAND"))
                    and k not in ("DISPLAY", "HOME", "TMPDIR", "BROWSER", "PORTAL_LOCAL_CA", "SESSION_MANAGER",
                                  "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION",
                                  "KDE_SESSION_VERSION", "GIO_LAUNCHED_DESKTOP_FILE")}
        self.ambiente = dict(base_amb)
        self.ambiente.update({
            "HOME": str(self.casa),
            "XDG_CONFIG_HOME": str(self.casa / ".config"),
            "XDG_DATA_HOME": str(self.casa / ".local/share"),
            "XDG_STATE_HOME": str(self.casa / ".local/state"),
            "XDG_CACHE_HOME": str(self.casa / ".cache"),
            "XDG_RUNTIME_DIR": str(self.execucao),
            "TMPDIR": str(self.tmp),
            "BROWSER": str(NAVEGADOR),
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
        })
        self._preparar_navegador()
        try:
            if self.tela == "gnome":
                self._isolar_montagens()
                self._subir_sistema()
                self._subir_sessao()
                self._subir_gnome()
            elif self.tela == "kde":
                self._subir_sessao()
                self._subir_kde()
            else:
                self._subir_tela()
                self._subir_sessao()
            self._subir_chaveiro()
            self._subir_som()
            self.portal = PortalLocal(self._executavel("ferramentas/portal-local/portal-local"),
                                      self.raiz / "portal", self.raiz / "portal.log")
            self.ambiente["PORTAL_LOCAL_CA"] = str(self.portal.ca)
            self.registrar(f"Portal local em {self.portal.endereco}")
            for _ in range(self.carga):
                self._servico(["sh", "-c", "while :; do :; done"], "carga")
            if self.carga:
                self.registrar(f"máquina ocupada: {self.carga} processos girando")
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, tipo, valor, rastro):
        falhou = tipo is not None
        passos = [self.parar_tons]
        passos += [r.parar for r in self._reunioes]
        passos += [lambda p=p: _encerrar_processo(p, signal.SIGTERM, 15) for p in self._taveloes]
        passos.append(self._matar_taveloes_restantes)
        if self.portal:
            passos.append(self.portal.encerrar)
        if self._parar_som:
            passos.append(self._parar_som)
        passos += [lambda p=p: _encerrar_processo(p, signal.SIGTERM, 5) for p in reversed(self._processos)]
        for passo in passos:
            try:
                passo()
            except Exception as e:  # o resto desce mesmo assim
                print(f"laboratório: ao encerrar: {e!r}", file=sys.stderr)
        _colher_orfaos()
        self.registrar("fim" + (f" com falha: {valor!r}" if falhou else ""))
        self._diario.close()
        if not self._ao_vivo:
            # Fora de um terminal o diário sai inteiro no fim, com a falha na primeira linha: quem lê só o
            # começo da saída (um resumo do CI) vê o motivo.
            if falhou:
                print(f"laboratório: FALHOU: {valor!r}", flush=True)
            print((self.raiz / "laboratorio.log").read_text(errors="replace"), end="", flush=True)
        if falhou or os.environ.get("TAVELO_MANTER_REGISTROS"):
            print(f"laboratório: registros do cenário em {self.raiz}", file=sys.stderr)
            if falhou:
                self._mostrar_registros()
        else:
            shutil.rmtree(self.raiz, ignore_errors=True)
        return False

    def registrar(self, texto: str):
        linha = f"{time.strftime('%H:%M:%S')}.{int(time.time() * 1000) % 1000:03d} {texto}"
        if getattr(self, "_diario", None) and not self._diario.closed:
            self._diario.write(linha + "\n")
            self._diario.flush()
        if self._ao_vivo:
            print(linha, flush=True)

    def _mostrar_registros(self):
        for nome in sorted(self.raiz.glob("*.log")):
            try:
                linhas = nome.read_text(errors="replace").splitlines()[-40:]
            except OSError:
                continue
            print(f"---- {nome.name} (fim) ----", file=sys.stderr)
            for l in linhas:
                print(l, file=sys.stderr)

    def _executavel(self, relativo: str) -> Path:
        caminho = self.compilacao / relativo
        if not os.access(caminho, os.X_OK):
            raise RuntimeError(f"não achei {caminho}: compile antes (cmake --build {self.compilacao})")
        return caminho

    def _servico(self, argumentos, nome: str, ambiente=None, **kw) -> subprocess.Popen:
        registro = open(self.raiz / f"{nome}.log", "ab")
        kw.setdefault("stdout", registro)
        p = subprocess.Popen(argumentos, env=ambiente or self.ambiente, stderr=registro,
                             start_new_session=True, **kw)
        registro.close()
        self._processos.append(p)
        return p

    def _preparar_navegador(self):
        """O navegador da pessoa é o do cenário: uma entrada .desktop dela, padrão para https e http
        no mimeapps.list dela, acima de qualquer navegador que a máquina tenha registrado (o xdg-open
        e o gio preferem o registrado ao BROWSER). Para provar, as pastas do sistema que o cenário
        herda começam por uma de mentira com uma isca registrada para https que falha se abrir."""
        sistema = self.raiz / "sistema"
        self.isca_aberta = self.raiz / "isca-aberta"
        isca = _lancador_que_falha(sistema / "isca.sh", self.isca_aberta)
        aplicativos_do_sistema = sistema / "share/applications"
        (sistema / "xdg").mkdir(parents=True, exist_ok=True)
        _registrar_navegador(aplicativos_do_sistema, "navegador-isca", "Navegador da máquina", isca,
                             [sistema / "xdg/mimeapps.list", aplicativos_do_sistema / "mimeapps.list",
                              aplicativos_do_sistema / "defaults.list"])
        (aplicativos_do_sistema / "mimeinfo.cache").write_text(
            "[MIME Cache]\n" + "".join(f"{t}=navegador-isca.desktop;\n" for t in TIPOS_DO_NAVEGADOR))
        self._navegador_da_pessoa("navegador-do-cenario", "Navegador do cenário", NAVEGADOR)
        self.ambiente["XDG_DATA_DIRS"] = f"{sistema / 'share'}:/usr/local/share:/usr/share"
        self.ambiente["XDG_CONFIG_DIRS"] = f"{sistema / 'xdg'}:/etc/xdg"

    def _navegador_da_pessoa(self, nome: str, titulo: str, executavel: Path):
        """O navegador padrão da pessoa para https e http: a entrada .desktop e o mimeapps.list da casa."""
        _registrar_navegador(self.casa / ".local/share/applications", nome, titulo, executavel,
                             [self.casa / ".config/mimeapps.list"])

    def _subir_tela(self):
        leitura, escrita = os.pipe()
        try:
            self._servico(["Xvfb", "-displayfd", str(escrita), "-screen", "0", "1920x1200x24", "-nolisten", "tcp",
                           "-noreset"], "xvfb", pass_fds=(escrita,), stdin=subprocess.DEVNULL)
            os.close(escrita)
            with os.fdopen(leitura, "rb") as f:
                numero = _ler_linha(f, 20).strip()
        except BaseException:
            raise
        if not numero.isdigit():
            raise RuntimeError("o Xvfb não subiu; veja xvfb.log")
        self.ambiente["DISPLAY"] = f":{numero}"
        self.registrar(f"Xvfb em :{numero}")

    def _subir_sessao(self):
        p = self._servico(["dbus-daemon", "--session", "--nofork", "--print-address=1"], "dbus",
                          stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        endereco = _ler_linha(p.stdout, 20).strip()
        p.stdout.close()
        if not endereco:
            raise RuntimeError("a sessão D-Bus não subiu; veja dbus.log")
        self.ambiente["DBUS_SESSION_BUS_ADDRESS"] = endereco
        # Os serviços ativados pelo barramento (a acessibilidade) recebem a tela e a casa da pessoa.
        subprocess.run(["dbus-update-activation-environment", "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
                        "XDG_DATA_HOME", "XDG_CACHE_HOME", *(["DISPLAY"] if "DISPLAY" in self.ambiente else [])],
                       env=self.ambiente, timeout=10, capture_output=True)
        self.registrar(f"sessão D-Bus em {endereco}")

    def _nome_no_barramento(self, nome: str) -> bool:
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{nome}"],
                           env=self.ambiente, capture_output=True, text=True, timeout=10)
        return "boolean true" in r.stdout

    def _chaveiro(self, destrancar: bool) -> subprocess.Popen:
        argumentos = ["gnome-keyring-daemon", "--foreground", "--components=secrets"]
        if destrancar:
            argumentos.insert(2, "--unlock")
        p = self._servico(argumentos, "chaveiro", stdin=subprocess.PIPE)
        if destrancar:
            p.stdin.write(SENHA_DO_CHAVEIRO.encode())
        p.stdin.close()
        esperar(lambda: self._nome_no_barramento("org.freedesktop.secrets"), 15,
                "o gnome-keyring aparecer no barramento")
        return p

    def _subir_chaveiro(self):
        p = self._chaveiro(destrancar=True)
        if self.chaveiro == "trancado":
            # O chaveiro já existe (criado com senha); o daemon que volta sem --unlock o tem trancado.
            arquivo = self.casa / ".local/share/keyrings/login.keyring"
            esperar(arquivo.exists, 15, "o gnome-keyring criar o chaveiro login")
            _encerrar_processo(p, signal.SIGTERM, 10)
            self._processos.remove(p)
            esperar(lambda: not self._nome_no_barramento("org.freedesktop.secrets"), 15,
                    "o gnome-keyring sair do barramento")
            self._chaveiro(destrancar=False)
        self.registrar(f"gnome-keyring {self.chaveiro}")

    def _subir_som(self):
        base = self.raiz / "som"
        for pasta in ("runtime", "home", "estado", "config"):
            (base / pasta).mkdir(parents=True, exist_ok=True)
        (base / "runtime").chmod(0o700)
        arranjo = [
            "module-null-sink sink_name=tavelo_saida rate=44100 sink_properties=device.description=Saida_do_Tavelo",
            "module-null-sink sink_name=tavelo_voz rate=44100 sink_properties=device.description=Voz_do_Tavelo",
            "module-remap-source source_name=tavelo_microfone master=tavelo_voz.monitor "
            "source_properties=device.description=Microfone_do_Tavelo",
        ]
        amb = {k: v for k, v in self.ambiente.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY")}
        amb.update({"HOME": str(base / "home"), "XDG_RUNTIME_DIR": str(base / "runtime"),
                    "XDG_STATE_HOME": str(base / "estado"), "XDG_CONFIG_HOME": str(base / "config"),
                    "PULSE_STATE_PATH": str(base / "estado")})
        if self.servidor == "pulseaudio":
            soquete = base / "nativo"
            roteiro = base / "tavelo.pa"
            roteiro.write_text(
                f"load-module module-native-protocol-unix socket={soquete} auth-anonymous=1\n"
                + "".join(f"load-module {m}\n" for m in arranjo)
                + "set-default-sink tavelo_saida\nset-default-source tavelo_microfone\n")
            # Como root, o PulseAudio de usuário exige --system=false e não pode sair sozinho.
            self._servico(["pulseaudio", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                           "--disallow-exit", "--use-pid-file=no", "-n", "-F", str(roteiro)], "pulseaudio",
                          ambiente=amb, stdin=subprocess.DEVNULL)
            self.ambiente["PULSE_SERVER"] = f"unix:{soquete}"
            esperar(lambda: self._pactl("info").returncode == 0, 20, "o PulseAudio responder")
        else:
            # O WirePlumber guarda os padrões pela sessão D-Bus: uma só do servidor de som.
            sessao = self._servico(["dbus-daemon", "--session", "--nofork", "--print-address=1"], "dbus-som",
                                   ambiente=amb, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
            amb["DBUS_SESSION_BUS_ADDRESS"] = _ler_linha(sessao.stdout, 20).strip()
            sessao.stdout.close()
            amb["PIPEWIRE_RUNTIME_DIR"] = str(base / "runtime")
            amb.pop("PIPEWIRE_REMOTE", None)
            self._servico(["pipewire"], "pipewire", ambiente=amb, stdin=subprocess.DEVNULL)
            esperar(lambda: (base / "runtime/pipewire-0").exists(), 20, "o PipeWire abrir o soquete")
            self._servico(["wireplumber"], "wireplumber", ambiente=amb, stdin=subprocess.DEVNULL)
            self._servico(["pipewire-pulse"], "pipewire-pulse", ambiente=amb, stdin=subprocess.DEVNULL)
            self.ambiente["PULSE_SERVER"] = f"unix:{base}/runtime/pulse/native"
            esperar(lambda: self._pactl("info").returncode == 0, 20, "o pipewire-pulse responder")
            for m in arranjo:
                r = self._pactl("load-module", *m.split())
                if r.returncode != 0:
                    raise RuntimeError(f"pactl load-module {m}: {r.stderr}")

            def padroes():
                self._pactl("set-default-sink", "tavelo_saida")
                self._pactl("set-default-source", "tavelo_microfone")
                info = self._pactl("info").stdout
                return "Default Sink: tavelo_saida" in info and "Default Source: tavelo_microfone" in info
            esperar(padroes, 20, "o WirePlumber aplicar a saída e o microfone padrão")
        self.registrar(f"{self.servidor} em {self.ambiente['PULSE_SERVER']}")

    def _pactl(self, *argumentos) -> subprocess.CompletedProcess:
        try:
            return subprocess.run(["pactl", *argumentos], env=self.ambiente, capture_output=True, text=True,
                                  timeout=10)
        except subprocess.TimeoutExpired:
            return subprocess.CompletedProcess(argumentos, 124, "", "prazo")

    # ---- o GNOME Shell (tela="gnome") ----

    def _isolar_montagens(self):
        """Uma visão própria das montagens para este processo e os filhos: o Shell aborta sem
        barramento do sistema e quando a pasta dos assentos do logind existe sem sessão para ele;
        pastas vazias por cima de /run/systemd e /run/dbus (só aqui dentro) resolvem os dois."""
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        CLONE_NEWNS, MS_REC, MS_PRIVATE = 0x00020000, 0x4000, 1 << 18
        if libc.unshare(CLONE_NEWNS) != 0:
            raise RuntimeError(f"unshare(CLONE_NEWNS): {os.strerror(ctypes.get_errno())} (o GNOME pede root)")
        if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
            raise RuntimeError(f"mount --make-rprivate /: {os.strerror(ctypes.get_errno())}")
        for pasta in ("/run/systemd", "/run/dbus"):
            if pasta == "/run/systemd" and not os.path.isdir(pasta):
                continue
            os.makedirs(pasta, exist_ok=True)
            if libc.mount(b"tmpfs", pasta.encode(), b"tmpfs", 0, b"mode=0755") != 0:
                raise RuntimeError(f"mount tmpfs {pasta}: {os.strerror(ctypes.get_errno())}")
        self.registrar("montagens isoladas (/run/systemd e /run/dbus vazias)")

    def _subir_sistema(self):
        self._servico(["dbus-daemon", "--system", "--nofork", "--nopidfile"], "dbus-sistema",
                      stdin=subprocess.DEVNULL)
        esperar(lambda: os.path.exists("/run/dbus/system_bus_socket"), 20, "o barramento do sistema abrir")

    def _subir_gnome(self):
        nome = "tavelo-wayland"
        # O GIO do GNOME também abre endereços pelo mimeapps.list do cenário (_preparar_navegador).
        largura, altura = MONITOR_DO_GNOME
        # ~/.local/bin no PATH, como o perfil do Debian o põe: o Shell só aceita a entrada .desktop
        # (e liga a janela a ela) quando acha o comando da linha Exec.
        self.ambiente.update({"XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_TYPE": "wayland",
                              "XDG_SESSION_DESKTOP": "gnome",
                              "PATH": f"{self.prefixo / 'bin'}:{self.ambiente.get('PATH', os.defpath)}"})
        self._servico(["gnome-shell", "--headless", "--wayland", "--no-x11", f"--virtual-monitor={largura}x{altura}",
                       f"--wayland-display={nome}"], "gnome-shell", stdin=subprocess.DEVNULL)
        esperar(lambda: self._nome_no_barramento("org.gnome.Shell") and (self.execucao / nome).exists(), 60,
                "o GNOME Shell subir")
        self.ambiente.update({"WAYLAND_DISPLAY": nome, "QT_QPA_PLATFORM": "wayland"})
        # O que vai e vem das notificações e da bandeja fica no registro do cenário.
        self._servico(["dbus-monitor", "--session", "interface='org.freedesktop.Notifications'",
                       "interface='org.kde.StatusNotifierWatcher'"], "notificacoes", stdin=subprocess.DEVNULL)
        subprocess.run(["dbus-update-activation-environment", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"],
                       env=self.ambiente, timeout=10, capture_output=True)
        # O Shell começa na visão geral; a pessoa o vê na área de trabalho. O nome chega ao
        # barramento antes de o objeto estar exportado: tenta até ele responder.
        def fora_da_visao_geral():
            try:
                self.sair_da_visao_geral()
                return True
            except AssertionError:
                return False
        esperar(fora_da_visao_geral, 30, "o GNOME Shell sair da visão geral")
        if self.extensao:
            self._gdbus("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions.EnableExtension",
                        EXTENSAO_APPINDICATOR)
            esperar(lambda: self._nome_no_barramento("org.kde.StatusNotifierWatcher"), 30,
                    "a extensão AppIndicator pôr o vigia da bandeja no barramento")
        self.registrar(f"GNOME Shell no Wayland {nome} ({largura}x{altura}), "
                       f"{'com' if self.extensao else 'sem'} a extensão AppIndicator")

    def sair_da_visao_geral(self):
        self._gdbus("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Set",
                    "org.gnome.Shell", "OverviewActive", "<false>")

    def _gdbus(self, destino, caminho, metodo, *argumentos) -> str:
        r = subprocess.run(["gdbus", "call", "--session", "--dest", destino, "--object-path", caminho,
                            "--method", metodo, *argumentos], env=self.ambiente, capture_output=True, text=True,
                           timeout=15)
        if r.returncode != 0:
            raise AssertionError(f"gdbus {metodo}: {r.stderr.strip()}")
        return r.stdout.strip()

    def _ajudante(self, script: Path, *argumentos, prazo=30) -> subprocess.CompletedProcess:
        """Roda um ajudante do desktop (gnome.py, kde.py) com o ambiente da pessoa e um prazo."""
        try:
            r = subprocess.run([PYTHON_DO_SISTEMA, str(script), *argumentos], env=self.ambiente, capture_output=True,
                               text=True, timeout=prazo)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{script.name} {argumentos[0]} não respondeu em {prazo} s") from None
        if r.returncode != 0:
            raise AssertionError(f"{script.name} {' '.join(argumentos)}: {r.stderr.strip()}")
        return r

    def _gnome(self, *argumentos, prazo=30) -> subprocess.CompletedProcess:
        return self._ajudante(GNOME, *argumentos, prazo=prazo)

    def janelas_do_gnome(self) -> list[dict]:
        return json.loads(self._gnome("janelas").stdout)

    def barra_do_gnome(self) -> list[dict]:
        """Os nós visíveis do Shell (papel, nome, caixa) na árvore de acessibilidade."""
        return json.loads(self._gnome("barra", prazo=60).stdout)

    def clicar(self, nome: str, so_na_barra: bool = False) -> dict:
        """Clica no nó visível do Shell com esse nome (o ícone, uma linha do menu); devolve o nó."""
        no = json.loads(self._gnome("clicar", nome, *(str(v) for v in MONITOR_DO_GNOME),
                                    *(["barra"] if so_na_barra else []), prazo=40).stdout)
        self.registrar(f"clique em \"{nome}\" {no['caixa']}")
        return no

    def mexer_o_ponteiro(self):
        self._gnome("mexer")

    def capturar(self, nome: str) -> Path:
        """Captura a tela do desktop em PNG; fica também entre os artefatos do CTest, se pedidos."""
        destino = self.raiz / f"{nome}.png"
        self._ajudante(KDE if self.tela == "kde" else GNOME, "captura", str(destino))
        artefatos = os.environ.get("TAVELO_ARTEFATOS_DA_PONTA")
        if artefatos:
            Path(artefatos).mkdir(parents=True, exist_ok=True)
            shutil.copy(destino, Path(artefatos) / destino.name)
        self.registrar(f"captura {destino.name}")
        return destino

    def contraste(self, captura: Path, caixa) -> dict:
        return json.loads(self._gnome("contraste", str(captura), *(str(int(v)) for v in caixa)).stdout)

    def itens_da_bandeja(self) -> list[str]:
        saida = self._gdbus("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                            "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                            "RegisteredStatusNotifierItems")
        return re.findall(r"'([^']*)'", saida)

    def clicar_no_menu_por_fora(self, rotulo: str) -> str:
        """Outro programa da sessão (um gdbus, com a própria conexão ao barramento) clica na linha
        `rotulo` do menu da bandeja do Tavelo; devolve o erro que ele recebeu ("" se passou)."""
        pid = self.pid_do_tavelo()
        dono = None
        nomes = self._gdbus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames")
        for nome in re.findall(r"'(:[^']*)'", nomes):
            try:
                resposta = self._gdbus("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus.GetConnectionUnixProcessID", nome)
            except AssertionError:
                continue  # saiu no meio
            if re.search(rf"\b{pid}\b", resposta):
                dono = nome
                break
        assert dono, f"o Tavelo (pid {pid}) não está no barramento"
        # "--": o -1 da profundidade não é uma opção do gdbus.
        arranjo = self._gdbus(dono, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
        achado = re.search(r"\((\d+), \{[^}]*'label': <'" + re.escape(rotulo) + "'>", arranjo)
        assert achado, f"a linha \"{rotulo}\" não está no menu: {arranjo}"
        r = subprocess.run(["gdbus", "call", "--session", "--dest", dono, "--object-path", "/MenuBar",
                            "--method", "com.canonical.dbusmenu.Event", "--", achado.group(1), "clicked", "<''>", "0"],
                           env=self.ambiente, capture_output=True, text=True, timeout=15)
        self.registrar(f"clique de fora em \"{rotulo}\": {(r.stderr or r.stdout).strip()}")
        return r.stderr.strip() if r.returncode != 0 else ""

    # ---- o KDE Plasma (tela="kde") ----

    def _subir_kde(self):
        """O KWin sem monitor no Wayland (--virtual) e, por cima, o que o startplasma sobe: o kded5 de
        uma sessão KDE completa (que carrega sozinho o vigia da bandeja) e o plasmashell, com a barra,
        a bandeja e o servidor de notificações. Nem o KWin nem o Plasma precisam do barramento do
        sistema ou do logind: sem eles, só o Solid reclama no registro."""
        nome = f"tavelo-kde-{os.getpid()}"
        largura, altura = MONITOR_DO_KDE
        # O kwin_wayland do Debian tem a capacidade cap_sys_resource no arquivo, e como root num
        # contêiner o exec dele falha ("Operation not permitted"); a cópia não leva a capacidade.
        kwin = self.raiz / "kwin_wayland"
        shutil.copy(shutil.which("kwin_wayland") or "/usr/bin/kwin_wayland", kwin)
        # ~/.local/bin no PATH, como o perfil do Debian o põe: a entrada .desktop acha o comando.
        self.ambiente.update({"XDG_CURRENT_DESKTOP": "KDE", "XDG_SESSION_TYPE": "wayland",
                              "XDG_SESSION_DESKTOP": "KDE", "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5",
                              "PATH": f"{self.prefixo / 'bin'}:{self.ambiente.get('PATH', os.defpath)}"})
        # A captura pelo ScreenShot2 e a entrada falsa (os cliques) só valem para apps com a permissão
        # na entrada .desktop; o kde.py do laboratório não tem uma.
        ambiente_do_kwin = dict(self.ambiente, KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1",
                                KWIN_WAYLAND_NO_PERMISSION_CHECKS="1")
        self._servico([str(kwin), "--virtual", "--width", str(largura), "--height", str(altura), "--no-lockscreen",
                       "--socket", nome], "kwin", ambiente=ambiente_do_kwin, stdin=subprocess.DEVNULL)
        esperar(lambda: (self.execucao / nome).exists() and self._nome_no_barramento("org.kde.KWin"), 60,
                "o KWin subir")
        self.ambiente.update({"WAYLAND_DISPLAY": nome, "QT_QPA_PLATFORM": "wayland"})
        # Os serviços que o barramento ativa (o kactivitymanagerd) vão para a mesma tela.
        subprocess.run(["dbus-update-activation-environment", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                        "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "PATH"],
                       env=self.ambiente, timeout=10, capture_output=True)
        self._servico(["dbus-monitor", "--session", "interface='org.freedesktop.Notifications'",
                       "interface='org.kde.StatusNotifierWatcher'", "interface='org.kde.StatusNotifierItem'",
                       "interface='com.canonical.dbusmenu'", "type='error'"], "notificacoes", stdin=subprocess.DEVNULL)
        # O volume da bandeja (plasma-pa) não fala com servidor de som nenhum: sem um, o cliente do
        # PulseAudio subiria um da máquina (fora de root).
        ambiente_do_plasma = dict(self.ambiente, PULSE_SERVER=f"unix:{self.raiz / 'sem-som'}")
        self._servico(["kded5"], "kded", ambiente=ambiente_do_plasma, stdin=subprocess.DEVNULL)
        self.plasmashell = self._servico(["plasmashell", "--no-respawn"], "plasmashell", ambiente=ambiente_do_plasma,
                                         stdin=subprocess.DEVNULL)

        def bandeja_no_ar():
            try:
                return "true" in self._gdbus("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                             "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                                             "IsStatusNotifierHostRegistered")
            except AssertionError:
                return False
        esperar(bandeja_no_ar, 60, "a bandeja do Plasma se registrar no vigia")
        esperar(lambda: self._nome_no_barramento("org.freedesktop.Notifications"), 30,
                "o servidor de notificações do Plasma")
        self.registrar(f"KDE Plasma no Wayland {nome} ({largura}x{altura})")

    def _kde(self, *argumentos, prazo=30) -> subprocess.CompletedProcess:
        return self._ajudante(KDE, *argumentos, prazo=prazo)

    def janelas_do_kde(self) -> list[dict]:
        return json.loads(self._kde("janelas").stdout)

    def nos_do_plasma(self) -> list[dict]:
        """Os nós visíveis do plasmashell (papel, nome, descrição, caixa) na árvore de acessibilidade."""
        r = self._acessibilidade("nos", pid=self.plasmashell.pid, prazo=60)
        if r.returncode != 0:
            raise AssertionError(f"a árvore de acessibilidade do plasmashell: {r.stderr.strip()}")
        return json.loads(r.stdout)

    def clicar_no_kde(self, x: float, y: float):
        """Um clique do ponteiro no ponto da tela, como a pessoa faz."""
        self._kde("clicar", str(x), str(y))
        self.registrar(f"clique em ({x:g}, {y:g})")

    def pedidos_ao_menu(self) -> list[str]:
        """Os métodos do menu da bandeja (com.canonical.dbusmenu) chamados até aqui, no registro do
        barramento."""
        registro = (self.raiz / "notificacoes.log").read_text(errors="replace")
        return re.findall(r"^method call .*interface=com\.canonical\.dbusmenu; member=(\w+)", registro, re.M)

    def recusas_do_menu(self) -> int:
        """Quantos cliques no menu da bandeja o Tavelo recusou (remetente que não é host da bandeja),
        no registro do barramento."""
        registro = (self.raiz / "notificacoes.log").read_text(errors="replace")
        return registro.count("Só a bandeja do sistema aciona o menu do Tavelo.")

    # ---- a instalação e o app ----

    def instalar(self, informacoes_extras: dict | None = None) -> Path:
        r = subprocess.run(["cmake", "--install", str(self.compilacao), "--prefix", str(self.prefixo)],
                           capture_output=True, text=True, timeout=300)
        (self.raiz / "instalacao.log").write_text(r.stdout + r.stderr)
        if r.returncode != 0:
            raise AssertionError(f"cmake --install falhou: {r.stderr[-2000:]}")
        tavelo = self.prefixo / "bin" / "tavelo"
        real = Path(os.path.realpath(tavelo))
        arquivo = real.parent / "tavelo-info.json"
        informacoes = json.loads(arquivo.read_text()) if arquivo.exists() else {}
        informacoes["EnderecoDoPortal"] = self.portal.endereco
        informacoes["AutoridadeDoLaboratorio"] = str(self.portal.ca)
        informacoes.update(informacoes_extras or {})
        arquivo.write_text(json.dumps(informacoes, indent=2, ensure_ascii=False) + "\n")
        self.registrar(f"instalado em {self.prefixo} ({real})")
        return tavelo

    def abrir_tavelo(self, *argumentos) -> subprocess.Popen:
        argumentos = argumentos or ("--instalado",)
        self._abertos += 1
        registro = open(self.raiz / f"tavelo-{self._abertos}.log", "ab")
        p = subprocess.Popen([str(self.prefixo / "bin" / "tavelo"), *argumentos], env=self.ambiente,
                             stdout=registro, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                             start_new_session=True, cwd=self.casa)
        registro.close()
        self._taveloes.append(p)
        self.registrar(f"tavelo {' '.join(argumentos)} aberto (pid {p.pid}, registro tavelo-{self._abertos}.log)")
        return p

    def pid_do_tavelo(self) -> int | None:
        # Qualquer executável "tavelo" sob o prefixo: uma versão trocada pode rodar de outra pasta dele.
        prefixo = os.path.realpath(self.prefixo) + "/"
        for entrada in Path("/proc").iterdir():
            if not entrada.name.isdigit():
                continue
            try:
                exe = os.readlink(entrada / "exe")
                estado = (entrada / "stat").read_text().rsplit(")", 1)[1].split()[0]
            except OSError:
                continue
            exe = exe.removesuffix(" (deleted)")
            if estado != "Z" and exe.startswith(prefixo) and os.path.basename(exe) == "tavelo":
                return int(entrada.name)
        return None

    def encerrar_tavelo(self, sinal=signal.SIGTERM, prazo=15):
        pid = self.pid_do_tavelo()
        if pid is None:
            self.registrar("encerrar: o tavelo não estava no ar")
            return
        self.registrar(f"tavelo {pid} recebe {signal.Signals(sinal).name}")
        os.kill(pid, sinal)
        try:
            esperar(lambda: not Path(f"/proc/{pid}").exists() or _zumbi(pid), prazo,
                    f"o tavelo {pid} sair depois de {signal.Signals(sinal).name}")
        except AssertionError:
            os.kill(pid, signal.SIGKILL)
            raise
        finally:
            for p in self._taveloes:
                if p.pid == pid:
                    p.wait(timeout=10)

    def _matar_taveloes_restantes(self):
        for _ in range(10):
            pid = self.pid_do_tavelo()
            if pid is None:
                return
            os.kill(pid, signal.SIGKILL)
            time.sleep(0.2)

    # ---- a tela, pela árvore de acessibilidade ----

    def _acessibilidade(self, *argumentos, prazo=20, pid: int | None = None) -> subprocess.CompletedProcess:
        """acessibilidade.py com o processo dado (o tavelo, se nenhum)."""
        pid = pid or self.pid_do_tavelo()
        if pid is None:
            raise AssertionError("o tavelo não está no ar")
        try:
            return subprocess.run([PYTHON_DO_SISTEMA, str(ACESSIBILIDADE), argumentos[0], str(pid), *argumentos[1:]],
                                  env=self.ambiente, capture_output=True, text=True, timeout=prazo)
        except subprocess.TimeoutExpired:
            return subprocess.CompletedProcess(argumentos, 124, "", "a árvore de acessibilidade não respondeu")

    def textos_na_tela(self) -> list[str]:
        # A primeira consulta depois de o app abrir pode vir vazia (a ponte de acessibilidade do Qt
        # ainda se registrando): tenta de novo por alguns segundos antes de dizer que não há nada.
        fim = time.monotonic() + 5
        while True:
            r = self._acessibilidade("textos")
            try:
                textos = json.loads(r.stdout) if r.returncode == 0 else []
            except ValueError:
                textos = []
            if textos or time.monotonic() >= fim:
                return textos
            time.sleep(0.5)

    def esperar_texto(self, trecho: str, prazo=30):
        vistos = []

        def achou():
            vistos[:] = self.textos_na_tela()
            return any(trecho in t for t in vistos)
        try:
            esperar(achou, prazo, f"o texto \"{trecho}\" na tela")
        except AssertionError as e:
            raise AssertionError(f"{e}; na tela: {vistos}") from None

    def apertar(self, nome: str, prazo=30, ordem: int = 0):
        ultimo = []

        def apertou():
            r = self._acessibilidade("apertar", nome, str(ordem))
            ultimo[:] = [r.returncode, r.stderr.strip()]
            return r.returncode == 0
        try:
            esperar(apertou, prazo, f"o controle \"{nome}\" na tela do Tavelo")
        except AssertionError as e:
            raise AssertionError(f"{e}; última tentativa: {ultimo}; na tela: {self.textos_na_tela()}") from None
        self.registrar(f"apertei \"{nome}\"")

    def texto_do_controle(self, nome: str, prazo=30) -> str:
        """O conteúdo do controle visível com esse nome acessível (um campo de texto)."""
        achado = []

        def leu():
            r = self._acessibilidade("texto", nome)
            if r.returncode == 0 and r.stdout.strip():
                achado[:] = [r.stdout.strip()]
            return bool(achado)
        try:
            esperar(leu, prazo, f"o controle de texto \"{nome}\" na tela do Tavelo")
        except AssertionError as e:
            raise AssertionError(f"{e}; na tela: {self.textos_na_tela()}") from None
        return achado[0]

    def sem_navegador(self) -> Path:
        """Nenhum navegador abre: o BROWSER e o tratador de https e http deste laboratório (o
        xdg-open os consulta, quando existe) são um lançador que falha. Devolve o arquivo onde
        o lançador anota cada endereço que recebeu."""
        anotados = self.raiz / "navegador-que-falha.txt"
        lancador = _lancador_que_falha(self.raiz / "navegador-que-falha", anotados)
        self._navegador_da_pessoa("navegador-que-falha", "Navegador que falha", lancador)
        self.ambiente["BROWSER"] = str(lancador)
        self.registrar("sem navegador: o lançador falha")
        return anotados

    def navegar(self, endereco: str):
        """Um navegador de verdade para a pessoa: o automático, com o endereço dado (o copiado)."""
        r = subprocess.run([sys.executable, str(NAVEGADOR), endereco], env=self.ambiente, capture_output=True,
                           text=True, timeout=60)
        self.registrar(f"navegador automático em {endereco}: status {r.returncode} {r.stderr.strip()}")
        if r.returncode != 0:
            raise AssertionError(f"o navegador automático falhou ({r.returncode}): {r.stderr}")

    def entrar(self, prazo=90) -> tuple[float, float]:
        """Aperta "Entrar" e espera a conta conectada (o navegador automático autoriza). Devolve os
        instantes (time.time) de antes do aperto e de quando a conta apareceu conectada na tela."""
        inicio = time.monotonic()
        antes = time.time()
        self.apertar("Entrar", prazo=min(prazo, 60))
        self.esperar_texto("Conectado ao Quorvo", prazo=max(10, prazo - (time.monotonic() - inicio)))
        conectada = time.time()
        self.registrar("conta conectada")
        assert not self.isca_aberta.exists(), "o navegador registrado na máquina foi aberto no lugar do cenário"
        return antes, conectada

    def sair(self):
        """Sai da conta pela janela (a conta no rodapé, "Sair", e "Sair" na confirmação, que guarda
        as gravações) e espera a conta desconectada."""
        # O rodapé da conta tem o nome da pessoa e "Conectado ao Quorvo" no nome acessível.
        rodape = [t for t in self.textos_na_tela() if t.endswith("Conectado ao Quorvo")]
        assert rodape, f"o rodapé da conta na tela: {self.textos_na_tela()}"
        self.apertar(rodape[0])
        self.apertar("Sair")
        self.esperar_texto("Sair do Quorvo?", prazo=15)
        self.apertar("Sair", ordem=-1)

        def desconectada():
            textos = self.textos_na_tela()
            return "Entrar" in textos and not any("Conectado ao Quorvo" in t for t in textos)
        esperar(desconectada, 30, "a conta desconectada na tela (\"Entrar\" de volta)")
        self.registrar("conta desconectada pela pessoa")

    # ---- som ----

    def tocar_tons(self, microfone_hz=440, computador_hz=1000):
        """Um tom no microfone (pelo sink tavelo_voz) e outro na saída do computador, em laço."""
        self.parar_tons()
        for sink, hz in (("tavelo_voz", microfone_hz), ("tavelo_saida", computador_hz)):
            arquivo = self.raiz / f"tom-{hz}.raw"
            taxa = 44100  # um segundo inteiro de um tom de Hz inteiro: o laço emenda sem degrau
            # Meio segundo de folga no servidor: numa máquina ocupada o tocador pode ficar sem CPU por
            # um instante, e um buraco dele no tom não é um buraco da gravação.
            arquivo.write_bytes(struct.pack(f"<{taxa}f", *(0.5 * math.sin(2 * math.pi * hz * i / taxa)
                                                            for i in range(taxa))))
            # O tocador acima dos processos que giram na máquina ocupada, onde o sistema deixa (como
            # root); sem permissão fica como está. Pelo shell, e não num preexec_fn: o arnês tem threads.
            comando = (f"renice -n -10 -p $$ >/dev/null 2>&1; "
                       f"while :; do cat '{arquivo}' || exit; done | pacat --playback --device={sink} --raw "
                       f"--format=float32le --rate={taxa} --channels=1 --latency-msec=500")
            registro = open(self.raiz / "tons.log", "ab")
            self._tons.append(subprocess.Popen(["bash", "-c", comando], env=self.ambiente, stdout=registro,
                                               stderr=registro, stdin=subprocess.DEVNULL, start_new_session=True))
            registro.close()
        # Só conta como tocando o que já sai do servidor: numa máquina ocupada o tocador pode demorar a
        # começar, e um tom que ainda não começou seria um silêncio no começo da gravação.
        for sink in ("tavelo_voz", "tavelo_saida"):
            esperar(lambda: self._tom_no_sink(sink), 30, f"o tom tocar em {sink}")
        self.registrar(f"tons: {microfone_hz} Hz no microfone, {computador_hz} Hz no computador")

    def _tom_no_sink(self, sink: str) -> bool:
        """Um instante do monitor do sink tem o tom (RMS perto do de um seno de amplitude 0,5)."""
        try:
            saida = subprocess.run(["parec", f"--device={sink}.monitor", "--raw", "--format=float32le",
                                    "--rate=16000", "--channels=1", "--latency-msec=50"], env=self.ambiente,
                                   capture_output=True, timeout=0.5).stdout
        except subprocess.TimeoutExpired as e:
            saida = e.stdout or b""
        n = len(saida) // 4
        if n < 1600:
            return False
        amostras = struct.unpack(f"<{n}f", saida[: n * 4])[-1600:]
        return math.sqrt(sum(x * x for x in amostras) / len(amostras)) > 0.2

    def enviar_reuniao(self, reuniao: ReuniaoFalsa, duracao: float) -> dict:
        """Termina a reunião quando ela fizer `duracao` segundos e espera a gravação dela, única, no
        Portal, com o tom do microfone no canal 1 e o do computador no 2; devolve a gravação."""
        time.sleep(max(0.0, reuniao.inicio + duracao - time.time()))
        reuniao.parar()
        esperar(lambda: self.portal.gravacoes(), 120, "a gravação chegar ao Portal local")
        self.parar_tons()
        gravacao = self.portal.unica_gravacao()
        conferir_tons(self.portal.audio_da_gravacao(gravacao), self.registrar)
        return gravacao

    def sair_pelo_fim_da_sessao(self, tavelo: subprocess.Popen):
        """O SIGTERM do fim da sessão: o tavelo sai com status 0."""
        self.encerrar_tavelo(signal.SIGTERM)
        assert tavelo.returncode == 0, f"depois do SIGTERM o tavelo saiu com {tavelo.returncode}"
        self.registrar("ok")

    def parar_tons(self):
        while self._tons:
            _encerrar_processo(self._tons.pop(), signal.SIGTERM, 5)

    def parar_tom_do_computador(self):
        """Só o tom da saída do computador (o segundo de tocar_tons) para; o do microfone segue."""
        if len(self._tons) == 2:
            _encerrar_processo(self._tons.pop(), signal.SIGTERM, 5)

    def reuniao_falsa(self, binario="zoom") -> ReuniaoFalsa:
        reuniao = ReuniaoFalsa(self.ambiente, binario, self.raiz / "reuniao-falsa.log")
        self._reunioes.append(reuniao)
        self.registrar(f"reunião falsa ({binario}) começou")
        return reuniao

    # ---- disco ----

    def procurar_audio_claro(self) -> list[Path]:
        """Arquivos sob casa e tmp, fora da pasta do Portal local, com um cabeçalho MPEG-4."""
        achados = []
        portal = self.portal.dados.resolve() if self.portal else None
        for pasta in (self.casa, self.tmp):
            for raiz, pastas, arquivos in os.walk(pasta):
                if portal and Path(raiz).resolve() == portal:
                    pastas[:] = []
                    continue
                for nome in arquivos:
                    caminho = Path(raiz) / nome
                    if caminho.is_file() and not caminho.is_symlink() and tem_cabecalho_mp4(caminho):
                        achados.append(caminho)
        return achados


def _adotar_orfaos():
    """Os serviços que se desligam do pai (a acessibilidade que a sessão D-Bus ativa) ficam filhos
    deste processo, que os colhe no fim, em vez de virar zumbis de um init que não colhe."""
    try:
        import ctypes
        PR_SET_CHILD_SUBREAPER = 36
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def _colher_orfaos(prazo: float = 3):
    """Encerra e colhe os órfãos adotados que ainda restam."""
    fim = time.monotonic() + prazo
    sinal = signal.SIGTERM
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid:
            continue
        if time.monotonic() >= fim:
            if sinal == signal.SIGKILL:
                return
            sinal, fim = signal.SIGKILL, time.monotonic() + 1
        filhos = [int(e.name) for e in Path("/proc").iterdir() if e.name.isdigit() and _pai(int(e.name)) == os.getpid()]
        for filho in filhos:
            try:
                os.kill(filho, sinal)
            except ProcessLookupError:
                pass
        time.sleep(0.1)


def _pai(pid: int) -> int:
    try:
        return int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[1])
    except (OSError, ValueError, IndexError):
        return -1


def _zumbi(pid: int) -> bool:
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def argumentos_do_cenario(descricao: str):
    """Os argumentos comuns dos cenários: --compilacao PASTA --servidor pulseaudio|pipewire."""
    import argparse
    p = argparse.ArgumentParser(description=descricao)
    p.add_argument("--compilacao", required=True, help="pasta de compilação do CMake")
    p.add_argument("--servidor", choices=("pulseaudio", "pipewire"), default="pulseaudio")
    p.add_argument("--carga", type=int, default=0,
                   help="processos que giram sem parar ao lado do cenário (a máquina ocupada)")
    return p.parse_args()

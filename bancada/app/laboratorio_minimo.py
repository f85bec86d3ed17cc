"""O mínimo para a bancada subir o app inteiro sozinha quando o arnês de ponta a ponta não está
presente: os serviços do .ci/servicos (Secret Service destrancado, Xvfb, PulseAudio ou PipeWire)
numa pasta temporária, o Portal local em modo automático, a instalação num prefixo temporário e a
entrada apertando "Entrar" pela árvore de acessibilidade (AT-SPI). A mesma forma do arnês, só o que a
bancada usa."""
import json
import os
import shutil
import signal
import ssl
import subprocess
import tempfile
import time
import urllib.request
from pathlib import Path

RAIZ_DO_REPOSITORIO = Path(__file__).resolve().parents[2]


def esperar(condicao, prazo: float, descricao: str, intervalo=0.1):
    fim = time.monotonic() + prazo
    while True:
        r = condicao()
        if r:
            return r
        if time.monotonic() >= fim:
            raise AssertionError(f"prazo de {prazo:.0f} s esgotado: {descricao}")
        time.sleep(intervalo)


class PortalLocal:
    def __init__(self, executavel: Path, dados: Path, registro: Path):
        self.dados = dados
        self._registro = open(registro, "wb")
        self.processo = subprocess.Popen(
            [str(executavel), "--porta", "0", "--dados", str(dados), "--autorizacao", "automatica"],
            stdout=subprocess.PIPE, stderr=self._registro, text=True)
        linha = self.processo.stdout.readline()
        if not linha.startswith("portal-local pronto"):
            raise RuntimeError(f"o Portal local não subiu: {linha!r}")
        campos = dict(c.split("=", 1) for c in linha.split()[2:])
        self.porta = int(campos["porta"])
        self.ca = Path(campos["ca"])
        self.endereco = f"https://127.0.0.1:{self.porta}/"
        self._tls = ssl.create_default_context(cafile=str(self.ca))

    def controle(self, metodo: str, caminho: str, corpo=None):
        dados = None if corpo is None else json.dumps(corpo).encode()
        pedido = urllib.request.Request(f"https://127.0.0.1:{self.porta}{caminho}", data=dados, method=metodo,
                                        headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(pedido, context=self._tls, timeout=10) as r:
            texto = r.read()
            return r.status, (json.loads(texto) if texto else None)

    def gravacoes(self) -> list:
        return self.controle("GET", "/_controle/gravacoes")[1]

    def pedidos(self) -> list:
        return self.controle("GET", "/_controle/pedidos")[1]

    def encerrar(self):
        if self.processo.poll() is None:
            self.processo.terminate()
            try:
                self.processo.wait(10)
            except subprocess.TimeoutExpired:
                self.processo.kill()
        self._registro.close()


class ReuniaoFalsa:
    def __init__(self, ambiente: dict, binario: str):
        amb = dict(ambiente, PULSE_PROP_OVERRIDE=f"application.process.binary={binario}")
        self.processo = subprocess.Popen(["parec", "--raw", "--latency-msec=100"], env=amb,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def parar(self):
        self.processo.terminate()
        self.processo.wait(10)


class Laboratorio:
    def __init__(self, compilacao, servidor="pulseaudio", nome="bancada"):
        self.compilacao = Path(compilacao).resolve()
        self.servidor = servidor
        self.raiz = Path(tempfile.mkdtemp(prefix=f"tavelo-{nome}."))
        self.casa = self.raiz / "casa"
        self.tmp = self.raiz / "tmp"
        self.prefixo = self.casa / ".local"
        self._parar: list[str] = []
        self._processos: list[subprocess.Popen] = []
        self._tavelos: list[subprocess.Popen] = []
        self._tons: subprocess.Popen | None = None
        self._falhou = False

    # ---- serviços ----

    def __enter__(self):
        try:
            self._subir()
        except BaseException:
            self._falhou = True
            self.__exit__(None, None, None)
            raise
        return self

    def _subir(self):
        for p in (self.casa, self.tmp, self.raiz / "execucao", self.raiz / "servicos"):
            p.mkdir(parents=True)
        (self.raiz / "execucao").chmod(0o700)
        som = ("source .ci/servicos/30-pipewire.sh; tavelo_pipewire_subir" if self.servidor == "pipewire"
               else "source .ci/servicos/10-pulseaudio.sh")
        # Os mesmos scripts do .ci/run; cada um acrescenta a PARAR o que o encerra.
        roteiro = f"""set -e
PARAR=()
source .ci/servicos/20-chaveiro.sh
source .ci/servicos/30-tela.sh
{som}
for v in DBUS_SESSION_BUS_ADDRESS DISPLAY PULSE_SERVER TAVELO_SOM_PID_ARQUIVO; do echo "@@var $v=${{!v}}"; done
for p in "${{PARAR[@]}}"; do echo "@@parar $p"; done
"""
        r = subprocess.run(["bash", "-c", roteiro], cwd=RAIZ_DO_REPOSITORIO, capture_output=True, text=True,
                           env=dict(os.environ, TAVELO_TESTE_TEMP=str(self.raiz / "servicos")), timeout=120)
        variaveis = {}
        for linha in r.stdout.splitlines():
            if linha.startswith("@@var "):
                k, v = linha[6:].split("=", 1)
                variaveis[k] = v
            elif linha.startswith("@@parar "):
                self._parar.append(linha[8:])
        if r.returncode != 0:
            raise RuntimeError(f"os serviços não subiram:\n{r.stdout}\n{r.stderr}")
        self.som_pid = int(Path(variaveis["TAVELO_SOM_PID_ARQUIVO"]).read_text())
        self.portal = PortalLocal(self.compilacao / "ferramentas/portal-local/portal-local", self.raiz / "portal",
                                  self.raiz / "portal.log")
        self.ambiente = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "pt_BR.UTF-8",
            "HOME": str(self.casa), "TMPDIR": str(self.tmp),
            "XDG_CONFIG_HOME": str(self.casa / ".config"), "XDG_DATA_HOME": str(self.casa / ".local/share"),
            "XDG_STATE_HOME": str(self.casa / ".local/state"), "XDG_CACHE_HOME": str(self.casa / ".cache"),
            "XDG_RUNTIME_DIR": str(self.raiz / "execucao"),
            "DISPLAY": variaveis["DISPLAY"], "DBUS_SESSION_BUS_ADDRESS": variaveis["DBUS_SESSION_BUS_ADDRESS"],
            "PULSE_SERVER": variaveis["PULSE_SERVER"],
            "BROWSER": str(RAIZ_DO_REPOSITORIO / "ferramentas/portal-local/navegador-automatico.py"),
            "PORTAL_LOCAL_CA": str(self.portal.ca),
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        }

    def __exit__(self, tipo, valor, rastro):
        self.parar_tons()
        for p in self._tavelos + self._processos:
            if p.poll() is None:
                p.kill()
                p.wait()
        if hasattr(self, "portal"):
            self.portal.encerrar()
        for comando in reversed(self._parar):
            subprocess.run(["bash", "-c", comando], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if tipo is None and not self._falhou:
            shutil.rmtree(self.raiz, ignore_errors=True)
        else:
            print(f"pasta do laboratório mantida: {self.raiz}")

    # ---- o app ----

    def instalar(self, informacoes_extras: dict | None = None) -> Path:
        subprocess.run(["cmake", "--install", str(self.compilacao), "--prefix", str(self.prefixo)],
                       check=True, stdout=subprocess.DEVNULL)
        executavel = self.prefixo / "bin/tavelo"
        info = Path(os.path.realpath(executavel)).parent / "tavelo-info.json"
        dados = json.loads(info.read_text()) if info.exists() else {}
        dados.update({"EnderecoDoPortal": self.portal.endereco, "AutoridadeDoLaboratorio": str(self.portal.ca)})
        dados.update(informacoes_extras or {})
        info.write_text(json.dumps(dados, indent=2))
        return executavel

    def abrir_tavelo(self, *argumentos, ambiente_extra: dict | None = None) -> subprocess.Popen:
        n = len(self._tavelos) + 1
        registro = open(self.raiz / f"tavelo-{n}.log", "wb")
        p = subprocess.Popen([str(self.prefixo / "bin/tavelo"), *(argumentos or ("--instalado",))],
                             env=dict(self.ambiente, **(ambiente_extra or {})), stdout=registro,
                             stderr=subprocess.STDOUT)
        registro.close()
        self._tavelos.append(p)
        return p

    def pid_do_tavelo(self) -> int | None:
        alvo = os.path.realpath(self.prefixo / "bin/tavelo")
        for d in os.listdir("/proc"):
            if d.isdigit():
                try:
                    if os.readlink(f"/proc/{d}/exe") == alvo:
                        return int(d)
                except OSError:
                    pass
        return None

    def encerrar_tavelo(self, sinal=signal.SIGTERM, prazo=15):
        pid = self.pid_do_tavelo()
        if pid is None:
            return
        os.kill(pid, sinal)
        esperar(lambda: not Path(f"/proc/{pid}").exists() or _zumbi(pid), prazo, "o tavelo sair")
        for p in self._tavelos:
            if p.pid == pid:
                p.wait(prazo)

    def entrar(self, prazo=90):
        """Aperta "Entrar" pela árvore de acessibilidade e espera a troca do código no Portal."""
        import pyatspi  # python3-pyatspi (Debian)
        pid = esperar(self.pid_do_tavelo, 30, "o tavelo no ar")
        antigos = os.environ.get("DBUS_SESSION_BUS_ADDRESS"), os.environ.get("DISPLAY")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.ambiente["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = self.ambiente["DISPLAY"]

        def botao():
            for app in pyatspi.Registry.getDesktop(0):
                try:
                    if app is None or app.get_process_id() != pid:
                        continue
                    achado = pyatspi.findDescendant(
                        app, lambda o: o.getRoleName() == "push button" and o.name == "Entrar")
                    if achado is not None:
                        return achado
                except Exception:
                    continue
            return None

        try:
            b = esperar(botao, 60, 'o botão "Entrar" na árvore de acessibilidade', intervalo=0.5)
            b.queryAction().doAction(0)
        finally:
            for k, v in zip(("DBUS_SESSION_BUS_ADDRESS", "DISPLAY"), antigos):
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v
        esperar(lambda: any(p.get("endpoint") == "troca" and p.get("status") == 200 for p in self.portal.pedidos()),
                prazo, "a troca do código no Portal")

    # ---- som ----

    def tocar_tons(self, microfone_hz=440, computador_hz=1000):
        import math
        import struct
        self.parar_tons()
        scripts = []
        for hz, destino in ((microfone_hz, "tavelo_voz"), (computador_hz, "tavelo_saida")):
            tom = self.raiz / f"tom-{hz}.raw"
            # Um segundo exato do tom: o laço não tem emenda.
            tom.write_bytes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * hz * i / 44100)))
                                     for i in range(44100)))
            scripts.append(f"while :; do cat '{tom}'; done | pacat --raw --format=s16le --rate=44100 "
                           f"--channels=1 --latency-msec=100 -d {destino} &")
        self._tons = subprocess.Popen(["bash", "-c", " ".join(scripts) + " wait"], env=self.ambiente,
                                      start_new_session=True, stderr=subprocess.DEVNULL)

    def parar_tons(self):
        if self._tons is not None and self._tons.poll() is None:
            os.killpg(self._tons.pid, signal.SIGTERM)
            self._tons.wait()
        self._tons = None

    def reuniao_falsa(self, binario="zoom") -> ReuniaoFalsa:
        return ReuniaoFalsa(self.ambiente, binario)


def _zumbi(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True

#!/usr/bin/python3
"""Bancada do app inteiro: instala e abre o Tavelo como a pessoa (serviços próprios: Xvfb, sessão
D-Bus com gnome-keyring destrancado, PulseAudio ou PipeWire, Portal local), entra pelo navegador
automático e mede sobre o processo tavelo (todas as threads):

- o tempo da partida até a primeira janela do processo aparecer mapeada no X11;
- CPU em repouso, conectado e sem reunião, com a janela aberta e com a janela fechada (o app na
  bandeja), e a memória residente (RSS e PSS) em repouso;
- CPU durante uma reunião gravando (app de reunião falso no microfone, tons tocando).

Sobe tudo pelo arnês de testes/ponta-a-ponta/laboratorio.py.
Uso: bancada-app.py --compilacao build [--servidor pulseaudio|pipewire] [--segundos 60]
Imprime os números, as metas e se cada uma foi cumprida; a última linha resume.
"""
import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

# Sem bytecode do Python na árvore do repositório.
sys.dont_write_bytecode = True
AQUI = Path(__file__).resolve().parent
sys.path.insert(0, str(AQUI))
import medidas  # noqa: E402

META_REPOUSO = 0.1      # % de um núcleo
META_MEMORIA = 80.0     # MB
META_GRAVANDO = 2.0     # % de um núcleo


def arnes():
    """O arnês de ponta a ponta (testes/ponta-a-ponta/laboratorio.py)."""
    sys.path.insert(0, str(AQUI.parents[1] / "testes/ponta-a-ponta"))
    import laboratorio
    return laboratorio


def fluxos_de_gravacao(pid: int, ambiente: dict) -> int:
    """Quantos fluxos de gravação (source-outputs) do servidor de som são deste pid."""
    r = subprocess.run(["pactl", "list", "source-outputs"], env=ambiente, capture_output=True, text=True, timeout=10)
    return len(re.findall(rf'application\.process\.id = "{pid}"', r.stdout))


def medir_ao_lado(pid: int, segundos: int, referencia: subprocess.Popen, antes: float, vivo) -> dict:
    """Mede o tavelo e a referência já aberta na mesma janela de tempo, `antes` segundos depois, e a encerra."""
    try:
        time.sleep(antes)
        return medidas.Janela(pid, segundos, referencia.pid).medir(vivo)
    finally:
        referencia.terminate()
        referencia.wait(10)


def formato_da_fonte(nome: str, ambiente: dict) -> tuple[int, int]:
    """Taxa e canais de uma fonte do servidor (pactl list short sources)."""
    r = subprocess.run(["pactl", "list", "short", "sources"], env=ambiente, capture_output=True, text=True, timeout=10)
    for linha in r.stdout.splitlines():
        campos = linha.split("\t")
        if len(campos) >= 4 and campos[1] == nome:
            m = re.search(r"(\d+)ch (\d+)Hz", campos[3])
            if m:
                return int(m.group(2)), int(m.group(1))
    return 48000, 2


def ffmpeg_de_referencia(lab, segundos: float) -> subprocess.Popen:
    """O ffmpeg fazendo o mesmo trabalho da gravação: as duas fontes pelo pulse, reamostradas a 16 kHz,
    juntas em dois canais, AAC 48 kbit/s, MP4 fragmentado por segundo (como a bancada-gravacao)."""
    taxa_mic, canais_mic = formato_da_fonte("tavelo_microfone", lab.ambiente)
    taxa_comp, _ = formato_da_fonte("tavelo_saida.monitor", lab.ambiente)
    filtro = ("[0:a]" + ("pan=mono|c0=0.5*c0+0.5*c1," if canais_mic > 1 else "")
              + "aresample=16000[m];[1:a]aresample=16000[c];[m][c]join=inputs=2:channel_layout=stereo[s]")
    return subprocess.Popen(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
         "-f", "pulse", "-sample_rate", str(taxa_mic), "-channels", str(canais_mic), "-i", "tavelo_microfone",
         "-f", "pulse", "-sample_rate", str(taxa_comp), "-channels", "1", "-i", "tavelo_saida.monitor",
         "-filter_complex", filtro, "-map", "[s]", "-c:a", "aac", "-b:a", "48k", "-ar", "16000", "-ac", "2",
         "-t", str(int(segundos)), "-frag_duration", "1000000", "-movflags", "+empty_moov+default_base_moof",
         "-f", "mp4", str(lab.raiz / "referencia-ffmpeg.m4a")],
        env=lab.ambiente, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def partida(lab) -> tuple[int, float]:
    """Abre o tavelo e mede do pedido de partida à primeira janela dele mapeada (consulta a cada 10 ms)."""
    tela = medidas.Tela(lab.ambiente["DISPLAY"])
    try:
        t0 = time.monotonic()
        processo = lab.abrir_tavelo()
        pid = processo.pid
        while not tela.janelas_visiveis(pid):
            if processo.poll() is not None:
                raise RuntimeError(f"o tavelo saiu com {processo.returncode} antes de mostrar uma janela")
            if time.monotonic() - t0 > 60:
                raise RuntimeError("nenhuma janela do tavelo em 60 s")
            time.sleep(0.01)
        return pid, time.monotonic() - t0
    finally:
        tela.fechar()


def pedidos_ok(lab, endpoint: str) -> bool:
    return any(p.get("endpoint") == endpoint and p.get("status") in (200, 201) for p in lab.portal.pedidos())


def linha_de_cpu(nome: str, m: dict, meta: float) -> str:
    threads = ", ".join(f"{n} {v:.3f}" for v, n in m["por_thread"][:5])
    return (f"{nome}: {m['cpu']:.3f} % de um núcleo em {m['decorrido']:.0f} s "
            f"(pelas threads vivas, em ns: {m['cpu_ns']:.3f} %; maiores: {threads}) "
            f"meta < {meta} % -> {'cumprida' if cumpre(m['cpu'], meta) else 'NÃO cumprida'}")


def razao(a: float, b: float) -> str:
    return f"{a / b:.2f}" if b > 0 else "sem referência (nenhum tique)"


def cumpre(valor: float, meta: float) -> bool:
    # Julga o número como impresso (três casas): 0,0999 aparece 0,100 e não cumpre.
    return round(valor, 3) < meta


def main():
    a = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    a.add_argument("--compilacao", default=str(AQUI.parents[1] / "build"))
    a.add_argument("--servidor", choices=("pulseaudio", "pipewire"), default="pulseaudio")
    a.add_argument("--segundos", type=float, default=60, help="duração de cada medida de CPU (padrão 60)")
    a.add_argument("--partidas", type=int, default=3, help="partidas conectadas cronometradas (padrão 3)")
    args = a.parse_args()

    modulo = arnes()
    esperar = modulo.esperar
    carga = os.getloadavg()
    print(f"servidor de som: {args.servidor}; {os.cpu_count()} núcleos; "
          f"carga da máquina (1/5/15 min): {carga[0]:.2f} {carga[1]:.2f} {carga[2]:.2f}", flush=True)

    with modulo.Laboratorio(args.compilacao, servidor=args.servidor, nome="bancada-app") as lab:
        lab.instalar()

        # 1. Primeira partida, sem conta; entra pelo navegador automático (a sessão vai ao chaveiro).
        pid, t = partida(lab)
        print(f"partida sem conta (primeira, casa vazia): janela mapeada em {t * 1000:.0f} ms", flush=True)
        lab.entrar()
        # A renovação guardada chega ao chaveiro numa fila própria; dá a ela um instante.
        time.sleep(3)
        lab.encerrar_tavelo()

        # 2. Partidas já conectadas, como a pessoa abre o app no dia a dia; sem a acessibilidade
        #    forçada (um desktop sem leitor de tela não liga a ponte AT-SPI do Qt).
        for variavel in ("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY"):
            lab.ambiente.pop(variavel, None)
        tempos = []
        for i in range(max(1, args.partidas)):
            if i:
                lab.encerrar_tavelo()
            lab.portal.controle("DELETE", "/_controle/pedidos")
            pid, t = partida(lab)
            tempos.append(t)
            esperar(lambda: pedidos_ok(lab, "renovacao"), 60, "a conta retomada (renovação no Portal)")
            # A renovação gira: a nova precisa chegar ao chaveiro antes de o processo sair.
            time.sleep(3)
        print("partida conectada até a janela mapeada: " + ", ".join(f"{x * 1000:.0f}" for x in tempos)
              + f" ms (mediana {statistics.median(tempos) * 1000:.0f} ms)", flush=True)

        def vivo():
            return Path(f"/proc/{pid}").exists()

        # 3. Repouso com a janela aberta, depois fechada (o app fica na bandeja).
        time.sleep(10)
        aberta = medidas.Janela(pid, args.segundos).medir(vivo)
        print(linha_de_cpu("repouso, janela aberta", aberta, META_REPOUSO), flush=True)
        for w in medidas.janelas_visiveis(pid, lab.ambiente):
            medidas.fechar_janela(w, lab.ambiente["DISPLAY"])
        esperar(lambda: not medidas.janelas_visiveis(pid, lab.ambiente), 10, "a janela fechada")
        # Ao lado, a referência: um QApplication sem janela com um relógio de 500 ms que não faz nada.
        referencia = subprocess.Popen([str(Path(args.compilacao) / "bancada/bancada-referencia-do-app")],
                                      env=lab.ambiente, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        fechada = medir_ao_lado(pid, args.segundos, referencia, 5, vivo)
        print(linha_de_cpu("repouso, janela fechada", fechada, META_REPOUSO), flush=True)
        print(f"referência no mesmo minuto (QApplication sem janela, relógio de 500 ms vazio): "
              f"{fechada['referencia']:.3f} %; custo próprio do tavelo acima dela: "
              f"{fechada['cpu'] - fechada['referencia']:.3f} %", flush=True)
        mem = fechada["memoria"]
        rss_ok, pss_ok = mem["VmRSS"] < META_MEMORIA, mem["Pss"] < META_MEMORIA
        print(f"memória em repouso (janela fechada): RSS {mem['VmRSS']:.1f} MB, PSS {mem['Pss']:.1f} MB "
              f"(anônima {mem['Pss_Anon']:.1f}, arquivos {mem['Pss_File']:.1f}); pico do processo "
              f"{mem['VmHWM']:.1f} MB; com a janela aberta RSS {aberta['memoria']['VmRSS']:.1f} MB, "
              f"PSS {aberta['memoria']['Pss']:.1f} MB; meta < {META_MEMORIA:.0f} MB -> "
              f"RSS {'cumprida' if rss_ok else 'NÃO cumprida'}, PSS {'cumprida' if pss_ok else 'NÃO cumprida'}",
              flush=True)

        # 4. Uma reunião gravando: tons no microfone e na saída, app de reunião falso no microfone.
        recebidas = len(lab.portal.gravacoes())
        lab.tocar_tons()
        reuniao = lab.reuniao_falsa()
        t0 = time.monotonic()
        esperar(lambda: fluxos_de_gravacao(pid, lab.ambiente) >= 2, 60, "a gravação automática da reunião")
        print(f"gravação automática começou {time.monotonic() - t0:.1f} s depois do app de reunião", flush=True)
        # O aviso de gravação iniciada some em 10 s; mede o regime, ao lado do ffmpeg fazendo o mesmo.
        gravando = medir_ao_lado(pid, args.segundos, ffmpeg_de_referencia(lab, args.segundos + 30), 12, vivo)
        ainda = fluxos_de_gravacao(pid, lab.ambiente)
        print(linha_de_cpu("gravando uma reunião", gravando, META_GRAVANDO)
              + ("" if ainda >= 2 else " (ATENÇÃO: a gravação parou antes do fim da medida)"), flush=True)
        print(f"referência no mesmo minuto (ffmpeg: as duas fontes pelo pulse, AAC 16 kHz em dois canais, MP4 "
              f"fragmentado, sem cifrar): {gravando['referencia']:.3f} %; razão tavelo/ffmpeg "
              f"{razao(gravando['cpu'], gravando['referencia'])}", flush=True)
        print(f"memória gravando: RSS {gravando['memoria']['VmRSS']:.1f} MB, PSS {gravando['memoria']['Pss']:.1f} MB",
              flush=True)
        reuniao.parar()
        lab.parar_tons()
        esperar(lambda: len(lab.portal.gravacoes()) > recebidas, 120, "a gravação no Portal local")
        print("a gravação da reunião chegou ao Portal local", flush=True)
        lab.encerrar_tavelo(signal.SIGTERM)

    metas = [
        ("repouso fechada", cumpre(fechada["cpu"], META_REPOUSO)),
        ("repouso aberta", cumpre(aberta["cpu"], META_REPOUSO)),
        ("RSS", rss_ok),
        ("PSS", pss_ok),
        ("gravando", cumpre(gravando["cpu"], META_GRAVANDO)),
    ]
    print(f"resumo ({args.servidor}): repouso fechada {fechada['cpu']:.3f} %, aberta {aberta['cpu']:.3f} %, "
          f"RSS {mem['VmRSS']:.1f} MB, PSS {mem['Pss']:.1f} MB, gravando {gravando['cpu']:.3f} %, partida "
          f"{statistics.median(tempos) * 1000:.0f} ms; metas: "
          + ", ".join(f"{n} {'ok' if ok else 'NÃO'}" for n, ok in metas)
          + f"; razões: repouso fechada/relógio vazio {razao(fechada['cpu'], fechada['referencia'])}, "
            f"gravando/ffmpeg {razao(gravando['cpu'], gravando['referencia'])}")
    return 0 if all(ok for _, ok in metas) else 1


if __name__ == "__main__":
    sys.exit(main())

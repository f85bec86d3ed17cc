#!/usr/bin/python3
"""Bancada do app inteiro: instala e abre o Tavelo como a pessoa (serviços próprios: Xvfb, sessão
D-Bus com gnome-keyring destrancado, PulseAudio ou PipeWire, Portal local), entra pelo navegador
automático e mede sobre o processo tavelo (todas as threads):

- o tempo da partida até a primeira janela do processo aparecer mapeada no X11;
- CPU em repouso, conectado e sem reunião, com a janela aberta e com a janela fechada (o app na
  bandeja), e a memória residente (RSS e PSS) em repouso, depois de a janela abrir e fechar;
- CPU durante uma reunião gravando (app de reunião falso no microfone, tons tocando), e a memória
  em repouso depois que a gravação chega ao Portal e os avisos dela somem.

Cada medida comparada tem a referência medida no mesmo minuto, em rodadas alternadas (A B A B…),
e vale a mediana das razões por rodada: em repouso, um QApplication sem janela com um relógio de
500 ms vazio; gravando, o ffmpeg mais barato que faz o mesmo trabalho (pedaços de 100 ms como os
nossos, uma thread em tudo) e um `parec` sem nada por fonte captada (o piso de qualquer cliente do
servidor de som). Em cada rodada gravando mede também o piso do formato: o ffmpeg codificando
sozinho o mesmo som (captado uma vez por dois `parec` e já juntado a 16 kHz), em AAC e MP4 como
a gravação, sem captar nem reamostrar; esse piso mais os dois `parec` é o mínimo que qualquer
gravador deste arquivo paga.

Sobe tudo pelo arnês de testes/ponta-a-ponta/laboratorio.py e para tudo o que subiu, também
quando falha ou recebe SIGTERM/SIGINT.
Uso: bancada-app.py --compilacao build [--servidor pulseaudio|pipewire] [--segundos 20] [--rodadas 3]
Imprime os números; por último, uma linha por meta:
`meta NOME: VALOR (referência R, razão X) ok|falha`.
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

META_REPOUSO = 1.2          # razão sobre o relógio vazio, no mesmo minuto
META_RSS = 70.0             # MB, em repouso, depois de abrir e fechar a janela
META_PSS = 25.0             # MB
META_GRAVANDO_FFMPEG = 0.5  # razão sobre o ffmpeg mais barato
META_GRAVANDO_PAREC = 1.5   # razão sobre os parec das mesmas fontes
META_THREAD_PRINCIPAL = 0.05  # % de um núcleo gravando com a janela fechada
MS_POR_PEDACO = 100         # o que as fontes do Tavelo pedem ao servidor
SEGUNDOS_DO_PISO = 300      # s de áudio que o codificador sozinho codifica por rodada
ESPERA_DEPOIS_DOS_AVISOS = 40  # s; o último aviso fica 6 s, o painel sai 10 s depois, as páginas outros 10 s
ESPERA_DEPOIS_DE_FECHAR = 15  # s; o app devolve as páginas das telas 10 s depois de a última fechar
# A partida não cresce: a maior mediana já medida nesta máquina (docs/bancadas.md), por servidor.
PARTIDA_ANTERIOR_MS = {"pulseaudio": 536.0, "pipewire": 666.0}


def arnes():
    """O arnês de ponta a ponta (testes/ponta-a-ponta/laboratorio.py)."""
    sys.path.insert(0, str(AQUI.parents[1] / "testes/ponta-a-ponta"))
    import laboratorio
    return laboratorio


def fluxos_de_gravacao(pid: int, ambiente: dict) -> int:
    """Quantos fluxos de gravação (source-outputs) do servidor de som são deste pid."""
    r = subprocess.run(["pactl", "list", "source-outputs"], env=ambiente, capture_output=True, text=True, timeout=10)
    return len(re.findall(rf'application\.process\.id = "{pid}"', r.stdout))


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


def filtro_de_juntar(canais_mic: int) -> str:
    """O microfone em mono e as duas fontes a 16 kHz, juntas em dois canais (microfone, computador)."""
    return ("[0:a]" + ("pan=mono|c0=0.5*c0+0.5*c1," if canais_mic > 1 else "")
            + "aresample=16000[m];[1:a]aresample=16000[c];[m][c]join=inputs=2:channel_layout=stereo[s]")


def comando_do_ffmpeg(lab, segundos: float) -> list[str]:
    """O ffmpeg mais barato fazendo o mesmo trabalho da gravação: as duas fontes pelo pulse em pedaços
    de 100 ms (os nossos), reamostradas a 16 kHz, juntas em dois canais, AAC 48 kbit/s, MP4
    fragmentado por segundo, uma thread em tudo (como a bancada-gravacao)."""
    taxa_mic, canais_mic = formato_da_fonte("tavelo_microfone", lab.ambiente)
    taxa_comp, _ = formato_da_fonte("tavelo_saida.monitor", lab.ambiente)
    # -fragment_size em bytes do formato do ffmpeg (s16).
    frag_mic = taxa_mic * canais_mic * 2 * MS_POR_PEDACO // 1000
    frag_comp = taxa_comp * 2 * MS_POR_PEDACO // 1000
    return ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
            "-filter_threads", "1", "-filter_complex_threads", "1",
            "-f", "pulse", "-sample_rate", str(taxa_mic), "-channels", str(canais_mic),
            "-fragment_size", str(frag_mic), "-i", "tavelo_microfone",
            "-f", "pulse", "-sample_rate", str(taxa_comp), "-channels", "1",
            "-fragment_size", str(frag_comp), "-i", "tavelo_saida.monitor",
            "-filter_complex", filtro_de_juntar(canais_mic), "-map", "[s]", "-t", str(int(segundos)), *opcoes_do_aac(),
            str(lab.raiz / f"referencia-ffmpeg-{time.monotonic_ns()}.m4a")]


def opcoes_do_aac() -> list[str]:
    """As opções do codificador e do contêiner iguais às da gravação."""
    return ["-threads", "1", "-c:a", "aac", "-aac_coder", "fast", "-aac_ms", "0", "-aac_is", "0", "-b:a", "48k",
            "-ar", "16000", "-ac", "2", "-frag_duration", "1000000", "-movflags", "+empty_moov+default_base_moof",
            "-f", "mp4"]


def som_captado_a_16k(lab, segundos: int = 10) -> Path:
    """`segundos` do som que a gravação capta (os tons pelas duas fontes do servidor, por dois
    `parec`), juntos como o ffmpeg da referência junta (reamostrados a 16 kHz, dois canais) e
    guardados em inteiros de 16 bits, os valores que o nosso codificador recebe. É o mesmo som
    que as três medidas codificam: um tom sintético gerado aqui não serve, porque o custo do
    algoritmo "fast" num tom depende de detalhes do sinal (em float puro, quatro vezes o de um
    tom com ruído de −100 dB)."""
    arquivo = lab.raiz / "som-captado-16k.s16"
    if arquivo.exists():
        return arquivo
    taxa_mic, canais_mic = formato_da_fonte("tavelo_microfone", lab.ambiente)
    taxa_comp, _ = formato_da_fonte("tavelo_saida.monitor", lab.ambiente)
    brutos = [lab.raiz / "captado-microfone.f32", lab.raiz / "captado-computador.f32"]
    processos = []
    try:
        for comando, bruto in zip(comandos_do_parec(lab), brutos):
            with open(bruto, "wb") as saida:
                processos.append(subprocess.Popen(comando, env=lab.ambiente, stdin=subprocess.DEVNULL,
                                                  stdout=saida, stderr=subprocess.DEVNULL))
        time.sleep(segundos + 1)
    finally:
        for processo in processos:
            processo.terminate()
            processo.wait(10)
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                    "-f", "f32le", "-ar", str(taxa_mic), "-ac", str(canais_mic), "-i", str(brutos[0]),
                    "-f", "f32le", "-ar", str(taxa_comp), "-ac", "1", "-i", str(brutos[1]),
                    "-filter_complex", filtro_de_juntar(canais_mic), "-map", "[s]", "-t", str(segundos),
                    "-f", "s16le", "-ar", "16000", "-ac", "2", str(arquivo)],
                   env=lab.ambiente, check=True, timeout=60)
    for bruto in brutos:
        bruto.unlink(missing_ok=True)
    if arquivo.stat().st_size < segundos * 16000 * 2 * 2 * 0.9:
        raise RuntimeError(f"o som captado para o piso ficou curto: {arquivo.stat().st_size} bytes")
    return arquivo


def cpu_do_codificador(lab, segundos_de_audio: float) -> float:
    """CPU (s, usuário e sistema, pelo wait4) do ffmpeg codificando `segundos_de_audio` do som captado."""
    saida = lab.raiz / "piso.m4a"
    comando = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
               "-f", "s16le", "-ar", "16000", "-ac", "2", "-stream_loop", "-1", "-i", str(som_captado_a_16k(lab)),
               "-t", str(segundos_de_audio), *opcoes_do_aac(), str(saida)]
    pid = os.posix_spawnp("ffmpeg", comando, lab.ambiente)
    try:
        _, status, uso = os.wait4(pid, 0)
    except BaseException:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        raise
    saida.unlink(missing_ok=True)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"o ffmpeg do piso saiu com {os.waitstatus_to_exitcode(status)}")
    return uso.ru_utime + uso.ru_stime


def piso_do_codificador(lab) -> float:
    """% de um núcleo que codificar custa, por segundo de áudio: o ffmpeg sozinho em SEGUNDOS_DO_PISO s
    de áudio menos ele em 5 s (a partida e o fim do processo saem da conta). Roda em lote, com o
    cache quente: é um limite de baixo do que o mesmo codificador custa gravando em tempo real."""
    curto = cpu_do_codificador(lab, 5)
    longo = cpu_do_codificador(lab, SEGUNDOS_DO_PISO + 5)
    return max(0.0, longo - curto) / SEGUNDOS_DO_PISO * 100


def comandos_do_parec(lab) -> list[list[str]]:
    """Um parec sem nada por fonte que o Tavelo capta, no formato e nos pedaços que ele pede."""
    taxa_mic, canais_mic = formato_da_fonte("tavelo_microfone", lab.ambiente)
    taxa_comp, _ = formato_da_fonte("tavelo_saida.monitor", lab.ambiente)
    latencia = f"--latency-msec={MS_POR_PEDACO}"
    return [["parec", "--raw", "--format=float32le", f"--rate={taxa_mic}", f"--channels={canais_mic}", latencia,
             "--device=tavelo_microfone"],
            ["parec", "--raw", "--format=float32le", f"--rate={taxa_comp}", "--channels=1", latencia,
             "--device=tavelo_saida.monitor"]]


def medir_referencia(lab, lancador: Path, comandos: list[list[str]], segundos: float, aquecimento: float = 2.0):
    """Lança os comandos juntos, mede a CPU do regime (threads dos filhos, em ns) por `segundos` depois do
    aquecimento e os encerra; devolve (% de um núcleo somada, pico de memória somado em MB, pelo wait4)."""
    lancados = []
    try:
        for c in comandos:
            lancados.append(medidas.Lancado(lancador, lab.raiz, c, lab.ambiente))
        time.sleep(aquecimento)
        filhos = [l.filho() for l in lancados]
        if not all(filhos):
            raise RuntimeError(f"referência não subiu: {[c[0] for c in comandos]}")
        cpu0, t0 = sum(medidas.cpu_ns(f) for f in filhos), time.monotonic()
        time.sleep(segundos)
        cpu1, t1 = sum(medidas.cpu_ns(f) for f in filhos), time.monotonic()
        if not all(Path(f"/proc/{f}").exists() for f in filhos):
            raise RuntimeError(f"referência saiu no meio da medida: {[c[0] for c in comandos]}")
    finally:
        fins = [l.encerrar() for l in lancados]
    pico = sum(f[1] for f in fins if f)
    return (cpu1 - cpu0) / (t1 - t0) * 100, pico


def medir_tavelo(pid: int, segundos: float, vivo) -> dict:
    """CPU do tavelo pelas threads (ns) e por thread, em `segundos`."""
    return medidas.Janela(pid, segundos).medir(vivo)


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


def linha_de_cpu(nome: str, m: dict) -> str:
    threads = ", ".join(f"{n} {v:.3f}" for v, n in m["por_thread"][:5])
    return (f"{nome}: {m['cpu_ns']:.3f} % de um núcleo em {m['decorrido']:.0f} s "
            f"(pelos tiques do processo: {m['cpu']:.3f} %; maiores: {threads})")


def razao(a: float, b: float) -> float:
    return a / b if b > 0 else float("inf")


def linha_de_meta(nome: str, valor: str, referencia: str, r: float, ok: bool) -> str:
    return f"meta {nome}: {valor} (referência {referencia}, razão {r:.2f}) {'ok' if ok else 'falha'}"


def main():
    a = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    a.add_argument("--compilacao", default=str(AQUI.parents[1] / "build"))
    a.add_argument("--servidor", choices=("pulseaudio", "pipewire"), default="pulseaudio")
    a.add_argument("--segundos", type=float, default=20, help="duração de cada janela de medida (padrão 20)")
    a.add_argument("--rodadas", type=int, default=3, help="rodadas alternadas de cada comparação (padrão 3)")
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

        lancador = Path(args.compilacao) / "bancada/bancada-lancador"
        rodadas = max(1, args.rodadas)

        # 3. Repouso com a janela aberta, depois fechada (o app fica na bandeja), em rodadas
        #    alternadas com a referência: um QApplication sem janela com um relógio de 500 ms vazio.
        time.sleep(10)
        aberta = medir_tavelo(pid, args.segundos, vivo)
        print(linha_de_cpu("repouso, janela aberta", aberta), flush=True)
        for w in medidas.janelas_visiveis(pid, lab.ambiente):
            medidas.fechar_janela(w, lab.ambiente["DISPLAY"])
        esperar(lambda: not medidas.janelas_visiveis(pid, lab.ambiente), 10, "a janela fechada")
        # Dez segundos sem tela, o app devolve ao sistema as páginas das bibliotecas das telas;
        # o repouso se mede depois, e a referência só sobe então (as páginas que ela também
        # mapeia o kernel não devolve).
        time.sleep(ESPERA_DEPOIS_DE_FECHAR)
        referencia = subprocess.Popen([str(Path(args.compilacao) / "bancada/bancada-referencia-do-app")],
                                      env=lab.ambiente, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        repousos, referencias = [], []
        try:
            time.sleep(5)
            for r in range(rodadas):
                fechada = medir_tavelo(pid, args.segundos, vivo)
                ref = medidas.Janela(referencia.pid, args.segundos).medir()
                repousos.append(fechada["cpu_ns"])
                referencias.append(ref["cpu_ns"])
                print(f"rodada {r + 1}: " + linha_de_cpu("repouso, janela fechada", fechada)
                      + f"; referência {ref['cpu_ns']:.3f} %", flush=True)
        finally:
            referencia.terminate()
            referencia.wait(10)
        razao_repouso = statistics.median(razao(a, b) for a, b in zip(repousos, referencias))
        # A memória com a referência já fora: o app paga sozinho as bibliotecas que mapeia.
        time.sleep(1)
        mem = medidas.memoria(pid)
        print(f"memória em repouso (janela aberta e fechada uma vez): RSS {mem['VmRSS']:.1f} MB, PSS {mem['Pss']:.1f} MB "
              f"(anônima {mem['Pss_Anon']:.1f}, arquivos {mem['Pss_File']:.1f}); pico do processo "
              f"{mem['VmHWM']:.1f} MB; com a janela aberta RSS {aberta['memoria']['VmRSS']:.1f} MB, "
              f"PSS {aberta['memoria']['Pss']:.1f} MB", flush=True)
        print("maiores PSS em repouso: " + "; ".join(
            f"{Path(n).name} {mb:.1f}" for n, mb in medidas.maiores_mapeamentos(pid)) + " (MB)", flush=True)

        # 4. Uma reunião gravando: tons no microfone e na saída, app de reunião falso no microfone.
        #    Rodadas alternadas: o tavelo gravando sozinho, o ffmpeg mais barato, os dois parec.
        recebidas = len(lab.portal.gravacoes())
        lab.tocar_tons()
        reuniao = lab.reuniao_falsa()
        t0 = time.monotonic()
        esperar(lambda: fluxos_de_gravacao(pid, lab.ambiente) >= 2, 60, "a gravação automática da reunião")
        print(f"gravação automática começou {time.monotonic() - t0:.1f} s depois do app de reunião", flush=True)
        time.sleep(12)  # o aviso de gravação iniciada some em 10 s; mede o regime
        gravacoes, ffmpegs, parecs, principais, pisos = [], [], [], [], []
        pico_ffmpeg = pico_parec = 0.0
        for r in range(rodadas):
            gravando = medir_tavelo(pid, args.segundos, vivo)
            ffmpeg, pico = medir_referencia(lab, lancador, [comando_do_ffmpeg(lab, args.segundos + 30)], args.segundos)
            pico_ffmpeg = max(pico_ffmpeg, pico)
            parec, pico = medir_referencia(lab, lancador, comandos_do_parec(lab), args.segundos)
            pico_parec = max(pico_parec, pico)
            pisos.append(piso_do_codificador(lab))
            principal = gravando["principal"]
            gravacoes.append(gravando["cpu_ns"])
            ffmpegs.append(ffmpeg)
            parecs.append(parec)
            principais.append(principal)
            print(f"rodada {r + 1}: " + linha_de_cpu("gravando uma reunião", gravando)
                  + f"; thread principal {principal:.3f} %; ffmpeg {ffmpeg:.3f} %; 2 parec {parec:.3f} %"
                  + f"; o codificador sozinho {pisos[-1]:.3f} %", flush=True)
        ainda = fluxos_de_gravacao(pid, lab.ambiente)
        if ainda < 2:
            print("ATENÇÃO: a gravação parou antes do fim da medida", flush=True)
        print(f"memória gravando: RSS {gravando['memoria']['VmRSS']:.1f} MB, PSS {gravando['memoria']['Pss']:.1f} MB; "
              f"picos pelo wait4: ffmpeg {pico_ffmpeg:.1f} MB, 2 parec {pico_parec:.1f} MB", flush=True)
        reuniao.parar()
        lab.parar_tons()
        esperar(lambda: len(lab.portal.gravacoes()) > recebidas, 120, "a gravação no Portal local")
        print("a gravação da reunião chegou ao Portal local", flush=True)
        # Depois da gravação, os avisos dela (gravando, enviada) somem, o painel deles sai 10 s
        # depois e as páginas voltam 10 s depois disso: a memória de um dia na bandeja.
        time.sleep(ESPERA_DEPOIS_DOS_AVISOS)
        depois = medidas.memoria(pid)
        print(f"memória em repouso {ESPERA_DEPOIS_DOS_AVISOS} s depois da gravação chegar: RSS {depois['VmRSS']:.1f} MB, "
              f"PSS {depois['Pss']:.1f} MB (anônima {depois['Pss_Anon']:.1f}, arquivos {depois['Pss_File']:.1f})",
              flush=True)
        lab.encerrar_tavelo(signal.SIGTERM)

    mediana = statistics.median
    razao_ffmpeg = mediana(razao(a, b) for a, b in zip(gravacoes, ffmpegs))
    razao_parec = mediana(razao(a, b) for a, b in zip(gravacoes, parecs))
    partida_ms = mediana(tempos) * 1000
    partida_ref = PARTIDA_ANTERIOR_MS[args.servidor]
    metas = [
        ("repouso", razao_repouso <= META_REPOUSO,
         linha_de_meta("repouso", f"{mediana(repousos):.3f} %", f"{mediana(referencias):.3f} % do relógio vazio",
                       razao_repouso, razao_repouso <= META_REPOUSO)),
        ("RSS", mem["VmRSS"] < META_RSS,
         linha_de_meta("RSS", f"{mem['VmRSS']:.1f} MB", f"{META_RSS:.0f} MB", mem["VmRSS"] / META_RSS,
                       mem["VmRSS"] < META_RSS)),
        ("PSS", mem["Pss"] < META_PSS,
         linha_de_meta("PSS", f"{mem['Pss']:.1f} MB", f"{META_PSS:.0f} MB", mem["Pss"] / META_PSS,
                       mem["Pss"] < META_PSS)),
        ("gravando/ffmpeg", razao_ffmpeg <= META_GRAVANDO_FFMPEG,
         linha_de_meta("gravando/ffmpeg", f"{mediana(gravacoes):.3f} %", f"{mediana(ffmpegs):.3f} % do ffmpeg",
                       razao_ffmpeg, razao_ffmpeg <= META_GRAVANDO_FFMPEG)),
        ("gravando/parec", razao_parec <= META_GRAVANDO_PAREC,
         linha_de_meta("gravando/parec", f"{mediana(gravacoes):.3f} %", f"{mediana(parecs):.3f} % dos 2 parec",
                       razao_parec, razao_parec <= META_GRAVANDO_PAREC)),
        ("thread principal", mediana(principais) < META_THREAD_PRINCIPAL,
         linha_de_meta("thread principal gravando", f"{mediana(principais):.3f} %", f"{META_THREAD_PRINCIPAL} %",
                       razao(mediana(principais), META_THREAD_PRINCIPAL), mediana(principais) < META_THREAD_PRINCIPAL)),
        ("partida", partida_ms <= partida_ref,
         linha_de_meta("partida", f"{partida_ms:.0f} ms", f"{partida_ref:.0f} ms medidos antes",
                       razao(partida_ms, partida_ref), partida_ms <= partida_ref)),
    ]
    # O piso do formato: o que nenhum gravador deste arquivo deixa de pagar (captar como um parec e
    # codificar); as metas de gravação abaixo dele não são alcançáveis por ninguém.
    piso = mediana(pisos) + mediana(parecs)
    print(f"piso do formato: o codificador sozinho {mediana(pisos):.3f} % + os 2 parec {mediana(parecs):.3f} % = "
          f"{piso:.3f} % de um núcleo (razão mínima {razao(piso, mediana(ffmpegs)):.2f} sobre o ffmpeg, meta "
          f"{META_GRAVANDO_FFMPEG}; {razao(piso, mediana(parecs)):.2f} sobre os parec, meta {META_GRAVANDO_PAREC})",
          flush=True)
    for _, _, linha in metas:
        print(linha, flush=True)
    return 0 if all(ok for _, ok, _ in metas) else 1



def _sair_por_sinal(sinal, _quadro):
    # SIGTERM vira SystemExit: os finally e o laboratório param tudo o que subiram.
    raise SystemExit(128 + sinal)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, _sair_por_sinal)
    sys.exit(main())

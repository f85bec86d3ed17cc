#!/usr/bin/env python3
"""O chaveiro está trancado quando o Tavelo parte, e ninguém responde ao pedido de destrancar que o
gnome-keyring abre na tela. O Tavelo não trava nem cai: a janela responde, a entrada é recusada com a
frase do chaveiro, e com a coleção da chave das gravações trancada uma reunião dá o alerta semChave
sem gravar nada. Destrancado o chaveiro, o mesmo processo volta a funcionar sem reiniciar: entra, grava
a reunião e a envia."""
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from laboratorio import (PYTHON_DO_SISTEMA, Laboratorio, argumentos_do_cenario, conferir_tons,  # noqa: E402
                         esperar)

CHAVEIRO_DE_TESTE = Path(__file__).resolve().parent / "chaveiro_de_teste.py"
SEM_CHAVE = "Não foi possível abrir a chave das gravações no chaveiro. Nada foi gravado."
SESSAO_NAO_GUARDADA = "Não foi possível guardar a sessão no chaveiro. Entre de novo."
# O prazo de uma operação do chaveiro no app é de 30 s; a entrada espera a restauração e a gravação.
PRAZO_DO_CHAVEIRO = 30.0


def chaveiro(lab, *argumentos) -> str:
    r = subprocess.run([PYTHON_DO_SISTEMA, str(CHAVEIRO_DE_TESTE), *argumentos], env=lab.ambiente,
                       capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise AssertionError(f"chaveiro_de_teste.py {' '.join(argumentos)}: {r.stderr}")
    lab.registrar(f"chaveiro: {' '.join(argumentos)}")
    return r.stdout.strip()


def vivo(lab, pid: int) -> bool:
    return lab.pid_do_tavelo() == pid


def main():
    args = argumentos_do_cenario(__doc__)
    with Laboratorio(args.compilacao, servidor=args.servidor, chaveiro="trancado", nome="chaveiro-trancado") as lab:
        lab.instalar()
        lab.abrir_tavelo()
        # A janela abre e responde enquanto a leitura da sessão espera o pedido de destrancar.
        inicio = time.monotonic()
        lab.esperar_texto("Entrar", prazo=20)
        pid = lab.pid_do_tavelo()
        lab.registrar(f"janela aberta em {time.monotonic() - inicio:.1f} s com o chaveiro trancado (pid {pid})")

        # Entrar precisa guardar a sessão: o chaveiro trancado a recusa, com a frase do chaveiro.
        lab.apertar("Entrar")
        lab.esperar_texto(SESSAO_NAO_GUARDADA, prazo=3 * PRAZO_DO_CHAVEIRO + 30)
        assert vivo(lab, pid), "o Tavelo caiu com a sessão recusada pelo chaveiro"

        # A chave das gravações fica numa coleção trancada; a coleção padrão é destrancada.
        colecao = chaveiro(lab, "colecao-com-chave", "Gravacoes")
        chaveiro(lab, "trancar", colecao)
        chaveiro(lab, "destrancar")
        lab.entrar(prazo=PRAZO_DO_CHAVEIRO * 2 + 60)
        assert vivo(lab, pid), "a entrada devia acontecer no mesmo processo"

        # A reunião começa sem a chave: semChave, nada gravado, nada enviado, o app vivo.
        lab.tocar_tons(microfone_hz=440, computador_hz=1000)
        time.sleep(1)
        reuniao = lab.reuniao_falsa("zoom")
        lab.apertar("Gravações")
        # A gravação espera a chave até o prazo do chaveiro (o som correndo só na memória).
        lab.esperar_texto(SEM_CHAVE, prazo=PRAZO_DO_CHAVEIRO + 30)
        lab.registrar("o alerta semChave está na tela")
        assert vivo(lab, pid), "o Tavelo caiu sem a chave"
        assert not lab.portal.gravacoes(), "nada devia chegar ao Portal sem a chave"
        pasta = lab.casa / ".local/share/Tavelo/Gravacoes"
        assert not any(pasta.glob("*.audio")), f"nada devia ser gravado sem a chave: {list(pasta.iterdir())}"

        # O processo responde: uma segunda partida chega pela instância única e sai com 0.
        segunda = lab.abrir_tavelo()
        assert segunda.wait(timeout=30) == 0, f"a segunda partida saiu com {segunda.returncode}"
        assert vivo(lab, pid), "a segunda partida derrubou a primeira"
        lab.esperar_texto("Gravações", prazo=20)

        # A reunião acaba; o último pedido de destrancar é dispensado no prazo. (Destrancar a coleção
        # com um pedido dela ainda aberto derruba o gnome-keyring 42 quando o pedido é dispensado:
        # assertion "!self->current" em gkd-secret-unlock.c.)
        reuniao.parar()
        # Uma partida que começou antes do fim da reunião ainda espera a chave até o prazo, e o
        # pedido de destrancar dela fica aberto até lá: dois prazos de folga.
        time.sleep(2 * PRAZO_DO_CHAVEIRO + 8)
        chaveiro(lab, "destrancar", colecao)

        # Destrancada a coleção, a próxima reunião é gravada pelo mesmo processo, sem reiniciar: a
        # tentativa do vigia espera a chave e grava.
        reuniao = lab.reuniao_falsa("zoom")
        lab.esperar_texto("Gravando", prazo=PRAZO_DO_CHAVEIRO + 30)
        gravando_desde = time.time()
        lab.registrar("gravando depois de destrancar, sem reiniciar")
        time.sleep(10)
        reuniao.parar()
        esperar(lambda: lab.portal.gravacoes(), 120, "a gravação chegar ao Portal local")
        lab.parar_tons()
        m4a = conferir_tons(lab.portal.audio_da_gravacao(lab.portal.unica_gravacao()), lab.registrar)
        assert 7 <= m4a["duracao"] <= time.time() - gravando_desde + 8, m4a
        assert vivo(lab, pid), "o mesmo processo do começo ao fim"
        lab.registrar("ok")


if __name__ == "__main__":
    main()

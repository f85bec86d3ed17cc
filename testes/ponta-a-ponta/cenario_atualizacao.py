#!/usr/bin/env python3
"""O laboratório se atualiza sozinho pelo Portal local, nunca no meio de uma gravação.

Instala a compilação no formato atualizável com o feed do Portal local e uma chave de
laboratório no arquivo de informações; entra e fecha o app. Começa uma reunião falsa e abre
o app com a sessão guardada; com ele gravando, publica uma versão nova crítica assinada
(ferramentas/publicar-no-laboratorio.sh) e pede "Verificar atualizações": ele baixa e
desempacota a versão, mas não troca enquanto grava (mesmo processo, `atual` igual). A
reunião acaba: a gravação é guardada, `atual` passa à versão nova, o app reabre da pasta
nova com --instalado, a entrada de início da sessão abre bin/tavelo (que leva à versão nova) e a
gravação chega ao Portal. Depois, uma versão publicada com outra chave (o feed inteiro
assinado por ela) é recusada ao abrir (a sessão restaurada procura): nada baixado, nada
desempacotado, nada trocado, o app segue aberto e Sobre diz que a lista de versões do Portal
não pôde ser conferida.
"""

import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from laboratorio import (Laboratorio, _zumbi, argumentos_do_cenario, campos_da_gravacao,  # noqa: E402
                         conferir_m4a, esperar, instante)

REPOSITORIO = Path(__file__).resolve().parents[2]
PUBLICAR = REPOSITORIO / "ferramentas" / "publicar-no-laboratorio.sh"
TEXTO_NAO_CONFIAVEL = ("Não foi possível confiar na lista de versões do Portal: ela veio sem assinatura válida, "
                       "vencida ou mais velha que a última recebida. O Tavelo tenta de novo mais tarde.")
# Quanto tempo, com a versão pronta, o app tem de seguir o mesmo no meio da gravação.
SEGURANDO = 8.0


def seguinte(versao: str) -> str:
    numeros = [int(n) for n in versao.split(".")]
    while len(numeros) < 3:
        numeros.append(0)
    numeros[-1] += 1
    return ".".join(str(n) for n in numeros)


def executavel(pid: int) -> str:
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return ""


def argumentos(pid: int) -> list[str]:
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().decode().split("\0")[:-1]
    except OSError:
        return []


def main() -> int:
    opcoes = argumentos_do_cenario(__doc__)
    compilacao = Path(opcoes.compilacao).resolve()
    assinador = compilacao / "ferramentas" / "portal-local" / "assinar-atualizacao"

    with Laboratorio(compilacao, servidor=opcoes.servidor, nome="atualizacao") as lab:
        # A chave do laboratório (0600, fora do repositório) e outra, que faz uma assinatura ruim.
        chaves = lab.raiz / "chaves"
        chaves.mkdir(mode=0o700)
        chave = chaves / "chave-de-atualizacao.pem"
        outra = chaves / "outra.pem"
        publica = subprocess.run([str(assinador), "chave", str(chave)], check=True,
                                 capture_output=True, text=True).stdout.strip()
        subprocess.run([str(assinador), "chave", str(outra)], check=True, capture_output=True)
        assert chave.stat().st_mode & 0o777 == 0o600, oct(chave.stat().st_mode)

        feed = lab.portal.endereco + "atualizacoes/appcast.xml"
        lab.instalar({"EnderecoDoAppcast": feed, "ChavePublicaDoAppcast": publica})
        app = lab.prefixo / "lib" / "tavelo"
        atual = app / "atual"
        versoes = app / "versoes"
        assert atual.is_symlink(), "a instalação não ficou no formato atualizável"
        instalada = os.readlink(atual).rsplit("/", 1)[-1]
        nova = seguinte(instalada)
        ruim = seguinte(nova)
        lab.registrar(f"instalada {instalada}; publica {nova} (crítica) e depois {ruim} com outra chave")

        def publicar(versao: str, chave_: Path, *extra: str) -> None:
            ambiente = dict(lab.ambiente)
            ambiente.update({
                "TAVELO_PREFIXO": str(lab.prefixo),
                "TAVELO_CHAVE_DO_LABORATORIO": str(chave_),
                "TAVELO_ATUALIZACOES_DO_LABORATORIO": str(lab.portal.dados / "atualizacoes"),
                "TAVELO_PORTAL_DO_LABORATORIO": lab.portal.endereco,
                "TAVELO_ASSINADOR": str(assinador),
            })
            saida = subprocess.run(["bash", str(PUBLICAR), versao, *extra], env=ambiente,
                                   capture_output=True, text=True, timeout=120)
            lab.registrar(f"publicar {versao}: {saida.stdout}{saida.stderr}".strip())
            assert saida.returncode == 0, f"publicar-no-laboratorio.sh {versao} saiu com {saida.returncode}"

        def versao_em_uso() -> str:
            return os.readlink(atual)

        def pedidos_do_feed() -> int:
            return sum(1 for p in lab.portal.pedidos() if p.get("caminho", "").endswith("/atualizacoes/appcast.xml"))

        # Entra e fecha: a conta fica conectada para a próxima abertura.
        lab.abrir_tavelo()
        lab.entrar()
        lab.encerrar_tavelo()

        # A reunião começa com o app fechado; aberto, ele volta à sessão guardada e grava.
        lab.tocar_tons()
        reuniao = lab.reuniao_falsa()
        antes = pedidos_do_feed()
        lab.abrir_tavelo()
        lab.esperar_texto("Gravando", prazo=60)
        pid = lab.pid_do_tavelo()
        lab.registrar(f"o Tavelo {pid} está gravando")
        # A sessão restaurada liga a atualização e procura uma vez (o feed ainda sem versão nova);
        # "Verificar atualizações" só vale depois dessa procura terminar.
        esperar(lambda: pedidos_do_feed() > antes, 60, "a procura ao abrir com a sessão guardada")
        time.sleep(1)

        # Com a gravação em andamento: a versão nova crítica e uma procura pedida pela pessoa.
        publicar(nova, chave, "--critica")
        lab.apertar("Sobre")
        lab.apertar("Verificar atualizações")
        esperar(lambda: (versoes / nova / "tavelo").is_file(), 120, f"a versão {nova} baixada e desempacotada")
        lab.registrar(f"a versão {nova} está pronta em {versoes / nova}")

        # Pronta, mas a gravação segue: nada troca e o processo é o mesmo.
        fim = time.monotonic() + SEGURANDO
        while time.monotonic() < fim:
            assert versao_em_uso() == f"versoes/{instalada}", f"trocou no meio da gravação: {versao_em_uso()}"
            assert lab.pid_do_tavelo() == pid, "o Tavelo fechou no meio da gravação"
            time.sleep(0.25)
        assert lab.portal.gravacoes() == [], "uma gravação chegou ao Portal antes de a reunião acabar"
        lab.esperar_texto("A atualização instala quando a gravação terminar.")
        lab.registrar("a tela diz que a atualização espera a gravação")

        # A reunião acaba: guarda, troca a versão e reabre da pasta nova com --instalado.
        reuniao.parar()
        lab.registrar("reunião falsa terminou")
        esperar(lambda: versao_em_uso() == f"versoes/{nova}", 90, f"a troca para a versão {nova}")
        lab.registrar(f"atual -> versoes/{nova}")
        esperar(lambda: not Path(f"/proc/{pid}").exists() or _zumbi(pid), 30, f"o Tavelo {pid} fechar para reabrir")
        lab.registrar(f"o Tavelo {pid} fechou")
        esperar(lambda: lab.pid_do_tavelo() not in (None, pid), 20, "o Tavelo reaberto logo depois de fechar")
        reaberto = lab.pid_do_tavelo()
        assert executavel(reaberto) == str((versoes / nova / "tavelo").resolve()), executavel(reaberto)
        assert "--instalado" in argumentos(reaberto), argumentos(reaberto)
        lab.registrar(f"reaberto da versão {nova} (pid {reaberto})")
        # A entrada de início da sessão, renovada pela reabertura, abre o caminho estável, que
        # leva à versão nova; nunca a pasta de uma versão.
        inicio = lab.casa / ".config" / "autostart" / "taveloapp.desktop"
        esperado = f'Exec="{os.path.realpath(lab.prefixo)}/bin/tavelo" --ao-iniciar-a-sessao'
        linhas = inicio.read_text().splitlines()
        assert esperado in linhas, f"a entrada de início da sessão não abre {esperado}: {linhas}"
        assert os.path.realpath(lab.prefixo / "bin" / "tavelo") == str((versoes / nova / "tavelo").resolve())
        esperar(lambda: lab.portal.gravacoes(), 120, "a gravação no Portal")
        lab.parar_tons()
        # Um envio repetido (antes e depois da troca) apareceria na folga.
        gravacao = lab.portal.unica_gravacao()
        m4a = conferir_m4a(lab.portal.audio_da_gravacao(gravacao))
        lab.registrar(f"m4a: {m4a}")
        # Inteira depois da reabertura: o fim é o da reunião e o áudio vai até ele.
        campos = campos_da_gravacao(gravacao)
        inicio_da_gravacao, fim_da_gravacao = instante(campos["inicio"]), instante(campos["fim"])
        assert reuniao.fim - 1 <= fim_da_gravacao <= reuniao.fim + 7, f"fim {campos['fim']} longe do fim da reunião"
        assert abs(m4a["duracao"] - (fim_da_gravacao - inicio_da_gravacao)) <= 1.1, \
            f"duração {m4a['duracao']:.2f} s não bate com fim − inicio = {fim_da_gravacao - inicio_da_gravacao:.2f} s"
        lab.apertar("Gravações")
        lab.esperar_texto("Zoom", prazo=20)
        # A gravação atravessou a versão pronta inteira: a reunião toda, cada voz no seu canal.
        assert m4a["codec"] == "aac" and m4a["canais"] == 2, m4a
        assert SEGURANDO <= m4a["duracao"] <= reuniao.fim - reuniao.inicio + 7, m4a
        for canal, hz in ((0, 440), (1, 1000)):
            assert abs(m4a["frequencias"][canal] - hz) <= hz * 0.03, f"canal {canal + 1}: {m4a}"
        # A versão nova limpa a anterior ao ligar.
        esperar(lambda: not (versoes / instalada).exists(), 60, f"a pasta da versão {instalada} apagada")

        # Uma versão publicada com outra chave: o feed, assinado por ela, é recusado sem baixar
        # nada nem mudar nada, e Sobre diz que a lista de versões não pôde ser conferida.
        publicar(ruim, outra)
        lab.encerrar_tavelo()
        antes = pedidos_do_feed()
        lab.abrir_tavelo()
        esperar(lambda: lab.pid_do_tavelo() is not None, 30, "o Tavelo aberto de novo")
        pid = lab.pid_do_tavelo()
        esperar(lambda: pedidos_do_feed() > antes, 120, "a procura ao abrir com a sessão guardada")
        lab.apertar("Sobre")
        lab.esperar_texto(TEXTO_NAO_CONFIAVEL, 60)
        time.sleep(3)
        arquivo = f"atualizacoes/tavelo-{ruim}.tar"
        assert not any(p.get("caminho", "").endswith(arquivo) for p in lab.portal.pedidos()), \
            f"o app baixou {arquivo} de um feed recusado"
        assert versao_em_uso() == f"versoes/{nova}", versao_em_uso()
        assert sorted(p.name for p in versoes.iterdir()) == [nova], sorted(p.name for p in versoes.iterdir())
        assert lab.pid_do_tavelo() == pid, "o Tavelo fechou depois da assinatura ruim"
        assert len(lab.portal.gravacoes()) == 1
        claros = lab.procurar_audio_claro()
        assert not claros, f"áudio claro no disco: {claros}"
        lab.registrar("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

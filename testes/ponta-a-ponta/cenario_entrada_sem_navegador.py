#!/usr/bin/env python3
"""A pessoa entra sem navegador que abra sozinho: o lançador de navegador falha. A janela segue em
"Autorize no navegador" e mostra, embaixo, o endereço da autorização (o mesmo que o app mandou
ao lançador) com "Copiar endereço"; levado a um navegador, ele conclui a entrada e o endereço some.
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from laboratorio import Laboratorio, argumentos_do_cenario, esperar  # noqa: E402

NOME_DO_CAMPO = "Endereço da autorização"


def main():
    args = argumentos_do_cenario(__doc__)
    with Laboratorio(args.compilacao, servidor=args.servidor, nome="entrada-sem-navegador") as lab:
        lab.instalar()
        anotados = lab.sem_navegador()
        lab.abrir_tavelo()
        lab.apertar("Entrar")
        lab.esperar_texto("Autorize no navegador")
        esperar(lambda: anotados.exists() and anotados.read_text().strip(), 30,
                "o app chamar o lançador de navegador")
        pedido = anotados.read_text().split()[0]
        lab.registrar(f"o lançador recebeu {pedido} e falhou")

        endereco = lab.texto_do_controle(NOME_DO_CAMPO)
        lab.registrar(f"endereço na tela: {endereco}")
        assert endereco == pedido, f"a tela mostra {endereco!r}, o app pediu {pedido!r}"
        assert endereco.startswith(lab.portal.endereco + "aplicativo/autorizar?"), endereco
        textos = lab.textos_na_tela()
        for texto in ("Autorize no navegador", "Cancelar", "Copiar endereço"):
            assert texto in textos, f"falta \"{texto}\" na tela: {textos}"
        lab.apertar("Copiar endereço")

        # A pessoa cola o endereço num navegador (o automático, que autoriza).
        lab.navegar(endereco)
        lab.esperar_texto("Conectado ao Quorvo", prazo=30)
        assert lab._acessibilidade("texto", NOME_DO_CAMPO).returncode == 3, "o endereço ficou na tela depois da entrada"
        lab.registrar("ok")


if __name__ == "__main__":
    main()

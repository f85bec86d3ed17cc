#!/usr/bin/env python3
"""Navegador de mentira para o laboratório e o teste de ponta a ponta (use como $BROWSER).

Abre o endereço de autorização do Portal local (no modo --autorizacao automatica ou negar),
confiando só na CA dele (PORTAL_LOCAL_CA, o caminho impresso na linha "portal-local pronto"),
e leva o retorno à escuta do app em http://127.0.0.1:<porta>/retorno com um GET.
Uso: PORTAL_LOCAL_CA=/pasta/ca.pem navegador-automatico.py ENDERECO
"""
import os
import ssl
import sys
import urllib.error
import urllib.parse
import urllib.request


class SemRedirecionar(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def main():
    if len(sys.argv) != 2 or not os.environ.get("PORTAL_LOCAL_CA"):
        print(__doc__, file=sys.stderr)
        return 2
    contexto = ssl.create_default_context(cafile=os.environ["PORTAL_LOCAL_CA"])
    abridor = urllib.request.build_opener(urllib.request.HTTPSHandler(context=contexto), SemRedirecionar)
    try:
        abridor.open(sys.argv[1], timeout=30)
        print("O Portal não redirecionou (está no modo manual?).", file=sys.stderr)
        return 1
    except urllib.error.HTTPError as e:
        if e.code not in (301, 302, 303, 307) or not e.headers.get("Location"):
            print(f"O Portal respondeu {e.code}.", file=sys.stderr)
            return 1
        retorno = urllib.parse.urljoin(sys.argv[1], e.headers["Location"])
    # Só a escuta local do app recebe o retorno.
    partes = urllib.parse.urlsplit(retorno)
    if partes.scheme != "http" or partes.hostname != "127.0.0.1":
        print("O retorno não é para http://127.0.0.1.", file=sys.stderr)
        return 1
    try:
        with urllib.request.urlopen(retorno, timeout=30) as r:
            r.read()
    except urllib.error.HTTPError as e:
        print(f"A escuta do app respondeu {e.code}.", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

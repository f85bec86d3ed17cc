#!/usr/bin/env bash
# Publica no Portal local do laboratório o Tavelo instalado como uma versão nova: empacota
# o executável em uso num .tar, assina com a chave do laboratório e o põe no feed que o
# Portal local serve, também assinado, emitido agora e válido por 7 dias. O Tavelo do laboratório acha a versão na próxima procura (ao entrar,
# ao abrir com a conta conectada, a cada 6 h ou com "Verificar atualizações"), baixa e
# instala quando nenhuma gravação está em andamento; com --critica, sem esperar a pessoa.
#
#   ferramentas/publicar-no-laboratorio.sh <versão> [--critica]
#
# Depois de ./instalar.sh laboratorio. Variáveis opcionais (os padrões são os do instalar.sh):
#   TAVELO_PREFIXO                       a instalação (padrão ~/.local)
#   TAVELO_CHAVE_DO_LABORATORIO          a chave privada que assina (outra chave faz um feed que o app recusa)
#   TAVELO_ATUALIZACOES_DO_LABORATORIO   a pasta do feed servida pelo Portal local
#   TAVELO_PORTAL_DO_LABORATORIO         o endereço do Portal local (padrão: o da instalação)
#   TAVELO_ASSINADOR                     o assinar-atualizacao (padrão: o instalado com o laboratório)
set -euo pipefail

falhar() {
  printf 'publicar-no-laboratorio.sh: %s\n' "$1" >&2
  exit "${2:-1}"
}
uso() {
  echo "Uso: ferramentas/publicar-no-laboratorio.sh <versão> [--critica]"
  echo "  <versão>   de 1 a 4 números separados por pontos, mais nova que a instalada (ex.: 0.2.0)"
  echo "  --critica  o Tavelo instala assim que nenhuma gravação está em andamento"
}

critica=()
case $# in
  1) ;;
  2) [ "$2" = --critica ] || { uso >&2; exit 2; }; critica=(--critica) ;;
  *) uso >&2; exit 2 ;;
esac
versao=$1
case "$versao" in -h|--help) uso; exit 0 ;; esac
[[ "$versao" =~ ^(0|[1-9][0-9]*)(\.(0|[1-9][0-9]*)){0,3}$ ]] ||
  falhar "versão inválida: \"$versao\" (de 1 a 4 números separados por pontos, sem zeros à esquerda)." 2

prefixo=${TAVELO_PREFIXO:-$HOME/.local}
dados="${XDG_DATA_HOME:-$HOME/.local/share}/tavelo-laboratorio"
chave=${TAVELO_CHAVE_DO_LABORATORIO:-$dados/chave-de-atualizacao.pem}
pasta=${TAVELO_ATUALIZACOES_DO_LABORATORIO:-$dados/portal/atualizacoes}
assinador=${TAVELO_ASSINADOR:-$prefixo/lib/tavelo/assinar-atualizacao}
atual="$prefixo/lib/tavelo/atual"

[ -L "$atual" ] && [ -x "$atual/tavelo" ] ||
  falhar "não há instalação atualizável em $prefixo/lib/tavelo (falta a ligação atual). Rode ./instalar.sh laboratorio antes."
[ -r "$chave" ] || falhar "não encontrei a chave de assinatura do laboratório $chave. Rode ./instalar.sh laboratorio antes."
[ -x "$assinador" ] || falhar "não encontrei o assinar-atualizacao em $assinador. Rode ./instalar.sh laboratorio antes."

# Um campo de texto do arquivo de informações instalado (lido como texto).
campo() {
  sed -n "s/.*\"$1\"[[:space:]]*:[[:space:]]*\"\\([^\"]*\\)\".*/\\1/p" "$atual/tavelo-info.json" | head -n 1
}
instalada=$(campo CFBundleShortVersionString)
[ -n "$instalada" ] || falhar "o arquivo de informações $atual/tavelo-info.json não tem a versão instalada."
[ -n "$(campo EnderecoDoAppcast)" ] ||
  falhar "a instalação em $prefixo não procura versões novas (sem EnderecoDoAppcast); rode ./instalar.sh laboratorio."
if [ "$(printf '%s\n%s\n' "$versao" "$instalada" | sort -V | tail -n 1)" = "$instalada" ]; then
  falhar "a versão $versao não é mais nova que a instalada ($instalada): o Tavelo não a instalaria." 2
fi
portal=${TAVELO_PORTAL_DO_LABORATORIO:-$(campo EnderecoDoPortal)}
[[ "$portal" =~ ^https://[^/?#]+ ]] || falhar "o endereço do Portal local não é https: \"$portal\"."

# O arquivo da versão: um .tar com o executável "tavelo" e o arquivo de informações
# na raiz. O de informações é o da instalação com o número novo: o app só instala um
# arquivo cujo tavelo-info.json diz a versão que o feed anuncia.
temp=$(mktemp -d "${TMPDIR:-/tmp}/publicar-tavelo.XXXXXX")
trap 'rm -rf "$temp"' EXIT
mkdir "$temp/versao"
cp "$(readlink -f "$atual/tavelo")" "$temp/versao/tavelo"
chmod 755 "$temp/versao/tavelo"
sed "s/\(\"CFBundleShortVersionString\"[[:space:]]*:[[:space:]]*\"\)[^\"]*\"/\1$versao\"/" \
  "$atual/tavelo-info.json" >"$temp/versao/tavelo-info.json"
tar -cf "$temp/tavelo.tar" --owner=0 --group=0 --numeric-owner -C "$temp/versao" tavelo tavelo-info.json

mkdir -p "$pasta"
feed=$("$assinador" publicar "$chave" "$pasta" "$portal" "$versao" "$temp/tavelo.tar" "${critica[@]}") ||
  falhar "o assinar-atualizacao não publicou a versão $versao."
echo "Versão $versao publicada${critica:+ (crítica)} em $feed"
echo "O Tavelo instalado ($instalada) a acha na próxima procura: ao entrar, ao abrir com a conta"
echo "conectada ou com \"Verificar atualizações\"; instala quando nenhuma gravação está em andamento."

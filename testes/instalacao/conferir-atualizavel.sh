#!/usr/bin/env bash
# cmake --install da compilação num prefixo temporário deixa o formato que o motor de
# atualização troca: versoes/<versão>/{tavelo,tavelo-info.json}, a ligação atual e bin/tavelo
# pelo caminho estável. Migra uma instalação plana, outra versão e sobras sem deixar nada
# para trás; a mesma versão instalada de novo fica igual; com a opção desligada fica plana.
set -euo pipefail
cmake_=$1 compilacao=$2 versao=$3 id=$4

temp=$(mktemp -d "${TAVELO_TESTE_TEMP:-/tmp}/atualizavel.XXXXXX")
trap 'rm -rf "$temp"' EXIT
falhas=0
falha() { echo "FALHA ($caso): $*" >&2; falhas=$((falhas + 1)); }

instalar() {  # prefixo [ON|OFF]
  if [ $# -eq 1 ]; then
    "$cmake_" --install "$compilacao" --prefix "$1" > "$temp/install.log" 2>&1
  else
    "$cmake_" -DCMAKE_INSTALL_PREFIX="$1" -DTAVELO_INSTALACAO_ATUALIZAVEL="$2" \
      -P "$compilacao/cmake_install.cmake" > "$temp/install.log" 2>&1
  fi || { cat "$temp/install.log" >&2; falha "cmake --install falhou"; return 1; }
}

# O formato atualizável completo, sem sobras em lib/tavelo, versoes e bin.
conferir_atualizavel() {
  local p=$1 app=$1/lib/tavelo
  [ -L "$app/atual" ] || { falha "lib/tavelo/atual não é uma ligação"; return; }
  [ "$(readlink "$app/atual")" = "versoes/$versao" ] || falha "atual -> $(readlink "$app/atual"), esperava versoes/$versao"
  [ -L "$p/bin/tavelo" ] && [ "$(readlink "$p/bin/tavelo")" = "../lib/tavelo/atual/tavelo" ] ||
    falha "bin/tavelo não é a ligação ../lib/tavelo/atual/tavelo"
  [ "$(readlink -f "$p/bin/tavelo")" = "$(readlink -f "$app")/versoes/$versao/tavelo" ] ||
    falha "bin/tavelo leva a $(readlink -f "$p/bin/tavelo")"
  [ -f "$app/versoes/$versao/tavelo" ] && [ -x "$app/versoes/$versao/tavelo" ] && [ ! -L "$app/versoes/$versao/tavelo" ] ||
    falha "versoes/$versao/tavelo não é um executável"
  python3 - "$app/versoes/$versao/tavelo-info.json" "$versao" <<'PY' || falha "versoes/$versao/tavelo-info.json sem a versão $versao"
import json, sys
assert json.load(open(sys.argv[1]))["CFBundleShortVersionString"] == sys.argv[2]
PY
  local lista
  lista=$(cd "$app" && ls -A | sort | tr '\n' ' ')
  [ "$lista" = "atual instalacao.txt versoes " ] || falha "lib/tavelo tem mais que atual, instalacao.txt e versoes: $lista"
  lista=$(cd "$app/versoes" && ls -A | tr '\n' ' ')
  [ "$lista" = "$versao " ] || falha "versoes tem mais que $versao: $lista"
  lista=$(cd "$app/versoes/$versao" && ls -A | sort | tr '\n' ' ')
  [ "$lista" = "tavelo tavelo-info.json " ] || falha "versoes/$versao tem: $lista"
  lista=$(cd "$p/bin" && ls -A | tr '\n' ' ')
  [ "$lista" = "tavelo " ] || falha "bin tem: $lista"
  # A entrada do menu nunca aponta para uma versão: o comando é tavelo ou o bin/tavelo estável.
  grep -Eqx 'Exec=(tavelo|/.*/bin/tavelo)( .*)?' "$p/share/applications/$id.desktop" ||
    falha "a entrada .desktop não usa o caminho estável: $(grep '^Exec=' "$p/share/applications/$id.desktop")"
  [ -f "$p/share/icons/hicolor/scalable/apps/$id.svg" ] || falha "o ícone não foi instalado"
}

# 1. Instalação nova.
caso="instalação nova"
instalar "$temp/nova" && conferir_atualizavel "$temp/nova" && echo "ok ($caso)"

# 2. Migração de uma instalação plana (a de antes desta mudança, com a opção desligada).
caso="plana"
instalar "$temp/migrada" OFF
[ -f "$temp/migrada/lib/tavelo/tavelo" ] && [ -f "$temp/migrada/lib/tavelo/tavelo-info.json" ] &&
  [ "$(readlink "$temp/migrada/bin/tavelo")" = "../lib/tavelo/tavelo" ] && [ ! -e "$temp/migrada/lib/tavelo/atual" ] ||
  falha "a instalação com a opção desligada não ficou plana"
echo "ok ($caso)"
caso="migração da plana"
instalar "$temp/migrada" && conferir_atualizavel "$temp/migrada" && echo "ok ($caso)"

# 3. Outra versão em uso (uma atualização que o motor instalou) e sobras de desempacotar e
#    de uma instalação interrompida: a versão instalada passa a ser a em uso, o resto sai.
caso="outra versão e sobras"
app="$temp/migrada/lib/tavelo"
mv "$app/versoes/$versao" "$app/versoes/99.0"
ln -sfn versoes/99.0 "$app/atual"
mkdir -p "$app/versoes/.99.1.parcial" "$app/versoes/.$versao.instalando" "$app/versoes/0.0.1"
touch "$app/versoes/.99.1.parcial/tavelo" "$app/versoes/0.0.1/tavelo"
ln -s versoes/99.0 "$app/.atual.novo"
instalar "$temp/migrada" && conferir_atualizavel "$temp/migrada" && echo "ok ($caso)"

# 4. A mesma versão de novo: o arquivo de informações instalado é trocado pelo da compilação
#    (o instalar.sh e o arnês o reescrevem depois), e nada sobra.
caso="mesma versão de novo"
echo '{"CFBundleShortVersionString": "0"}' > "$app/atual/tavelo-info.json"
instalar "$temp/migrada" && conferir_atualizavel "$temp/migrada" && echo "ok ($caso)"

# 5. Uma pasta no lugar da ligação atual não é apagada às cegas: recusa com mensagem.
caso="atual é uma pasta"
rm "$temp/nova/lib/tavelo/atual"
mkdir "$temp/nova/lib/tavelo/atual"
if "$cmake_" --install "$compilacao" --prefix "$temp/nova" > "$temp/install.log" 2>&1; then
  falha "instalou por cima de uma pasta atual"
elif ! tr -s "\n " "  " < "$temp/install.log" | grep -q "é uma pasta, não uma ligação"; then
  falha "recusou sem explicar: $(tail -n 3 "$temp/install.log")"
elif [ -n "$(ls -A "$temp/nova/lib/tavelo/atual")" ]; then
  falha "mexeu na instalação antes de recusar"
else
  echo "ok ($caso)"
fi

[ "$falhas" -eq 0 ] || { echo "$falhas falha(s)" >&2; exit 1; }
echo "instalação atualizável conferida"

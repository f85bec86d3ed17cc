#!/usr/bin/env bash
# Gera o pacote DEB da compilação e confere: a entrada .desktop e o metainfo passam nos
# validadores (sozinhos e como árvore instalada), o pacote traz o executável, o arquivo de
# informações ao lado dele, a ligação em /usr/bin, o ícone hicolor, e declara as dependências
# de execução; o Portal local do laboratório fica de fora.
set -euo pipefail
cpack=$1 compilacao=$2 id=$3

temp=$(mktemp -d "${TAVELO_TESTE_TEMP:-/tmp}/instalacao.XXXXXX")
trap 'rm -rf "$temp"' EXIT
falhas=0
falha() { echo "FALHA: $*" >&2; falhas=$((falhas + 1)); }

"$cpack" -G DEB --config "$compilacao/CPackConfig.cmake" -B "$temp/saida" > "$temp/cpack.log" 2>&1 ||
  { cat "$temp/cpack.log" >&2; echo "FALHA: cpack -G DEB" >&2; exit 1; }
shopt -s nullglob
debs=("$temp"/saida/tavelo_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FALHA: esperava um tavelo_*.deb, achei ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}
echo "pacote: $(basename "$deb")"

# Conteúdo: cada caminho esperado, com o tipo (arquivo comum, executável ou ligação).
dpkg-deb -c "$deb" > "$temp/conteudo"
while read -r tipo caminho; do
  linha=$(awk -v c="./$caminho" '$6 == c { print }' "$temp/conteudo")
  [ -n "$linha" ] || { falha "o pacote não traz /$caminho"; continue; }
  permissoes=${linha%% *}
  case "$tipo" in
    executavel) [[ "$permissoes" == -rwx* ]] || falha "/$caminho não é executável ($permissoes)" ;;
    ligacao)    [[ "$permissoes" == l* ]] || falha "/$caminho não é uma ligação ($permissoes)" ;;
    arquivo)    [[ "$permissoes" == -* ]] || falha "/$caminho não é um arquivo ($permissoes)" ;;
  esac
done <<FIM
executavel usr/lib/tavelo/tavelo
arquivo usr/lib/tavelo/tavelo-info.json
ligacao usr/bin/tavelo
arquivo usr/share/applications/$id.desktop
arquivo usr/share/metainfo/$id.metainfo.xml
arquivo usr/share/icons/hicolor/scalable/apps/$id.svg
FIM
grep -q 'portal-local' "$temp/conteudo" && falha "o Portal local do laboratório entrou no pacote"

# Dependências: o pacote Debian de cada biblioteca que o executável liga (as NEEDED do
# ELF) e os módulos QML e o plugin da tela, carregados em tempo de execução.
depende=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depende"
declara() { tr ',|' '\n\n' <<< "$depende" | awk '{ print $1 }' | grep -qxF "$1"; }
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/tavelo/tavelo > "$temp/tavelo"
ldconfig_=$(command -v ldconfig || echo /sbin/ldconfig)
mapfile -t ligadas < <(objdump -p "$temp/tavelo" | awk '$1 == "NEEDED" { print $2 }')
[ ${#ligadas[@]} -gt 0 ] || falha "o executável não liga biblioteca nenhuma?"
# O FFmpeg, aberto com dlopen na primeira gravação: os nomes estão no executável.
mapfile -t abertas < <(strings "$temp/tavelo" | grep -xE 'lib(avcodec|avformat|avutil|swresample)\.so\.[0-9]+' | sort -u)
[ ${#abertas[@]} -eq 4 ] || falha "o executável não nomeia as quatro bibliotecas do FFmpeg (${abertas[*]})"
ligadas+=("${abertas[@]}")
for biblioteca in "${ligadas[@]}"; do
  caminho=$("$ldconfig_" -p | awk -v b="$biblioteca" '$1 == b && /x86-64|x86_64|64bit/ { if (!achou) print $NF; achou = 1 }')
  [ -n "$caminho" ] || caminho=$("$ldconfig_" -p | awk -v b="$biblioteca" '$1 == b { if (!achou) print $NF; achou = 1 }')
  [ -n "$caminho" ] || { falha "não achei $biblioteca nesta máquina"; continue; }
  dono=$(dpkg -S "$caminho" 2> /dev/null || dpkg -S "$(readlink -f "$caminho")" 2> /dev/null ||
         dpkg -S "/usr$caminho" 2> /dev/null || true)
  dono=${dono%%:*}
  [ -n "$dono" ] || { falha "nenhum pacote Debian traz $caminho"; continue; }
  declara "$dono" || falha "Depends não declara $dono (de $biblioteca)"
done
for pacote in qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts \
              qml6-module-qtquick-window qt6-qpa-plugins qt6-wayland; do
  declara "$pacote" || falha "Depends não declara $pacote"
done
[ "$(dpkg-deb -f "$deb" Package)" = tavelo ] || falha "o pacote não se chama tavelo"

# A árvore instalada: ligação aponta para o executável, o arquivo de informações é JSON
# com a versão, e os validadores aceitam a entrada e o metainfo.
dpkg-deb -x "$deb" "$temp/raiz"
[ "$(readlink -f "$temp/raiz/usr/bin/tavelo")" = "$temp/raiz/usr/lib/tavelo/tavelo" ] ||
  falha "/usr/bin/tavelo não leva a /usr/lib/tavelo/tavelo"
python3 - "$temp/raiz/usr/lib/tavelo/tavelo-info.json" <<'PY' || falha "tavelo-info.json ilegível ou sem versão"
import json, sys
dados = json.load(open(sys.argv[1]))
assert isinstance(dados.get("CFBundleShortVersionString"), str) and dados["CFBundleShortVersionString"]
PY
desktop-file-validate "$temp/raiz/usr/share/applications/$id.desktop" || falha "desktop-file-validate recusou a entrada"
grep -qx "Icon=$id" "$temp/raiz/usr/share/applications/$id.desktop" || falha "a entrada não usa o ícone $id"
grep -Eqx "Exec=tavelo( .*)?" "$temp/raiz/usr/share/applications/$id.desktop" || falha "a entrada do pacote não roda tavelo"
appstreamcli validate --no-net "$temp/raiz/usr/share/metainfo/$id.metainfo.xml" || falha "appstreamcli validate recusou o metainfo"
appstreamcli validate-tree --no-net "$temp/raiz" || falha "appstreamcli validate-tree recusou a árvore do pacote"

# O ícone é um SVG que se abre (o desenho da marca numa caixa quadrada).
python3 - "$temp/raiz/usr/share/icons/hicolor/scalable/apps/$id.svg" <<'PY' || falha "o ícone não é um SVG quadrado"
import sys, xml.etree.ElementTree as ET
raiz = ET.parse(sys.argv[1]).getroot()
assert raiz.tag == "{http://www.w3.org/2000/svg}svg", raiz.tag
assert raiz.get("viewBox") == "0 0 32 32"
PY

[ "$falhas" -eq 0 ] || { echo "$falhas falha(s)" >&2; exit 1; }
echo "pacote conferido"

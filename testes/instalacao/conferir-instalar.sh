#!/usr/bin/env bash
# O instalar.sh recusa com uma mensagem clara e nada mudado na máquina: com status 2 sem
# ambiente, com ambiente desconhecido, e com homologacao ou producao sem endereço https no
# arquivo de endereços; com status 1 quando o Tavelo está aberto. Roda com uma casa
# temporária: nada pode aparecer nela.
set -euo pipefail
instalar=$1

temp=$(mktemp -d "${TAVELO_TESTE_TEMP:-/tmp}/instalar-sh.XXXXXX")
trap 'rm -rf "$temp"' EXIT
mkdir -p "$temp/casa"
falhas=0

# caso | argumentos | conteúdo do arquivo de endereços | trecho esperado na mensagem
casos=(
  "sem ambiente||homologacao=https://portal.exemplo/|Uso:"
  "ambiente desconhecido|testes|homologacao=https://portal.exemplo/|ambiente desconhecido"
  "homologacao vazio|homologacao|homologacao=\nproducao=https://portal.exemplo/|não está preenchido"
  "producao ausente|producao|homologacao=https://portal.exemplo/|não está preenchido"
  "producao comentado|producao|# producao=https://portal.exemplo/|não está preenchido"
  "http em vez de https|producao|producao=http://portal.exemplo/|não é https"
  "https sem host|homologacao|homologacao=https:///caminho|não é https"
  "aspas no endereço|homologacao|homologacao=https://portal.exemplo/\"x|aspas"
)
for caso in "${casos[@]}"; do
  IFS='|' read -r nome argumentos conteudo esperado <<< "$caso"
  printf '%b\n' "$conteudo" > "$temp/ambientes.conf"
  status=0
  # shellcheck disable=SC2086
  saida=$(HOME="$temp/casa" XDG_DATA_HOME= XDG_STATE_HOME= TAVELO_AMBIENTES="$temp/ambientes.conf" \
          bash "$instalar" $argumentos 2>&1 < /dev/null) || status=$?
  if [ "$status" -ne 2 ]; then
    echo "FALHA ($nome): status $status, esperava 2; saída: $saida" >&2; falhas=$((falhas + 1))
  elif ! grep -qF "$esperado" <<< "$saida"; then
    echo "FALHA ($nome): a mensagem não diz \"$esperado\": $saida" >&2; falhas=$((falhas + 1))
  elif [ -n "$(ls -A "$temp/casa")" ]; then
    echo "FALHA ($nome): o instalar.sh mexeu na casa: $(ls -A "$temp/casa")" >&2; falhas=$((falhas + 1))
  else
    echo "ok ($nome): $(tail -n 1 <<< "$saida")"
  fi
done

# O arquivo de endereços do repositório é lido como texto: uma linha com comando não roda.
printf 'homologacao=$(touch %s/executou)\n' "$temp" > "$temp/ambientes.conf"
HOME="$temp/casa" TAVELO_AMBIENTES="$temp/ambientes.conf" bash "$instalar" homologacao > /dev/null 2>&1 < /dev/null || true
if [ -e "$temp/executou" ]; then
  echo "FALHA: o instalar.sh executou o conteúdo do arquivo de endereços" >&2; falhas=$((falhas + 1))
fi

# Com um Tavelo aberto (aqui um "tavelo" que só dorme), nada é trocado: recusa antes dos pacotes.
cp "$(command -v sleep)" "$temp/tavelo"
"$temp/tavelo" 60 &
aberto=$!
for _ in $(seq 50); do [ "$(readlink "/proc/$aberto/exe")" = "$temp/tavelo" ] && break; sleep 0.1; done
status=0
saida=$(HOME="$temp/casa" XDG_DATA_HOME= XDG_STATE_HOME= bash "$instalar" laboratorio 2>&1 < /dev/null) || status=$?
kill "$aberto" 2> /dev/null || true
wait "$aberto" 2> /dev/null || true
if [ "$status" -ne 1 ] || ! grep -qF "o Tavelo está aberto" <<< "$saida" || [ -n "$(ls -A "$temp/casa")" ]; then
  echo "FALHA (Tavelo aberto): status $status; saída: $saida" >&2; falhas=$((falhas + 1))
else
  echo "ok (Tavelo aberto): $saida"
fi

[ "$falhas" -eq 0 ] || { echo "$falhas falha(s)" >&2; exit 1; }

#!/usr/bin/env bash
# O publicar-no-laboratorio.sh numa instalação atualizável de mentira (um executável
# qualquer em versoes/0.1.0): recusa com mensagem clara e nada escrito no feed o que não
# serve; publica o executável em uso como um .tar com "tavelo" e o tavelo-info.json da
# instalação com a versão nova, no feed que o Portal local serve, com tamanho, endereço no
# Portal, a marca de crítica e a assinatura da chave; o feed inteiro assinado pela mesma
# chave, emitido agora e válido por 7 dias.
set -euo pipefail
publicar=$1 assinador=$2

temp=$(mktemp -d "${TAVELO_TESTE_TEMP:-/tmp}/publicar.XXXXXX")
trap 'rm -rf "$temp"' EXIT
falhas=0
falha() { echo "FALHA ($caso): $*" >&2; falhas=$((falhas + 1)); }

p="$temp/prefixo"
mkdir -p "$p/lib/tavelo/versoes/0.1.0" "$p/bin"
head -c 4096 /dev/urandom > "$p/lib/tavelo/versoes/0.1.0/tavelo"
chmod 755 "$p/lib/tavelo/versoes/0.1.0/tavelo"
cat > "$p/lib/tavelo/versoes/0.1.0/tavelo-info.json" <<'FIM'
{"EnderecoDoPortal": "https://127.0.0.1:8443/", "EnderecoDoAppcast": "https://127.0.0.1:8443/atualizacoes/appcast.xml", "CFBundleShortVersionString": "0.1.0"}
FIM
ln -s versoes/0.1.0 "$p/lib/tavelo/atual"
ln -s ../lib/tavelo/atual/tavelo "$p/bin/tavelo"
"$assinador" chave "$temp/chave.pem" > "$temp/publica"
"$assinador" chave "$temp/outra.pem" > /dev/null
pasta="$temp/atualizacoes"

rodar() {  # prefixo chave argumentos...
  local prefixo=$1 chave=$2
  shift 2
  HOME="$temp/casa" TMPDIR="$temp" TAVELO_PREFIXO="$prefixo" TAVELO_CHAVE_DO_LABORATORIO="$chave" \
    TAVELO_ATUALIZACOES_DO_LABORATORIO="$pasta" TAVELO_ASSINADOR="$assinador" \
    bash "$publicar" "$@" 2>&1 < /dev/null
}

# caso | argumentos | prefixo | chave | status | trecho da mensagem
mkdir -p "$temp/vazio" "$temp/sem-feed/lib/tavelo/versoes/0.1.0"
cp -P "$p/lib/tavelo/atual" "$temp/sem-feed/lib/tavelo/atual"
cp "$p/lib/tavelo/versoes/0.1.0/tavelo" "$temp/sem-feed/lib/tavelo/versoes/0.1.0/"
echo '{"CFBundleShortVersionString": "0.1.0"}' > "$temp/sem-feed/lib/tavelo/versoes/0.1.0/tavelo-info.json"
casos=(
  "sem versão||$p|$temp/chave.pem|2|Uso:"
  "opção desconhecida|0.2.0 --urgente|$p|$temp/chave.pem|2|Uso:"
  "versão com zero à esquerda|0.02|$p|$temp/chave.pem|2|versão inválida"
  "versão com letras|0.2.0-beta|$p|$temp/chave.pem|2|versão inválida"
  "mesma versão|0.1.0|$p|$temp/chave.pem|2|não é mais nova"
  "versão mais velha|0.0.9|$p|$temp/chave.pem|2|não é mais nova"
  "sem instalação|0.2.0|$temp/vazio|$temp/chave.pem|1|falta a ligação atual"
  "sem chave|0.2.0|$p|$temp/nao-existe.pem|1|não encontrei a chave"
  "instalação sem feed|0.2.0|$temp/sem-feed|$temp/chave.pem|1|não procura versões novas"
)
for linha in "${casos[@]}"; do
  IFS='|' read -r caso argumentos prefixo chave esperado trecho <<< "$linha"
  status=0
  # shellcheck disable=SC2086
  saida=$(rodar "$prefixo" "$chave" $argumentos) || status=$?
  if [ "$status" -ne "$esperado" ]; then
    falha "status $status, esperava $esperado: $saida"
  elif ! grep -qF "$trecho" <<< "$saida"; then
    falha "a mensagem não diz \"$trecho\": $saida"
  elif [ -e "$pasta" ]; then
    falha "escreveu no feed: $(ls -A "$pasta")"
  else
    echo "ok ($caso)"
  fi
done

# O feed termina no comentário com a assinatura Ed25519 dos bytes antes dele; confere com
# o openssl e a chave pública de CHAVE.pem.
feed_assinado_por() {
  python3 - "$pasta/appcast.xml" "$temp/feed.xml" "$temp/feed.sig" <<'PY' || return 1
import base64, sys
doc = open(sys.argv[1], "rb").read()
marca = b"<!-- tavelo:assinatura "
i = doc.rindex(marca)
fim = doc.index(b" -->", i)
assert doc[fim + 4:].strip() == b"", "conteúdo depois da assinatura"
open(sys.argv[2], "wb").write(doc[:i])
open(sys.argv[3], "wb").write(base64.b64decode(doc[i + len(marca):fim], validate=True))
PY
  openssl pkey -in "$1" -pubout -out "$temp/publica.pem" 2>/dev/null &&
    openssl pkeyutl -verify -pubin -inkey "$temp/publica.pem" -rawin -in "$temp/feed.xml" \
      -sigfile "$temp/feed.sig" > /dev/null 2>&1
}

# Publica 0.2.0 crítica com a chave do laboratório e 0.3.0 com outra chave.
caso="publicar"
rodar "$p" "$temp/chave.pem" 0.2.0 --critica > "$temp/saida1" || { cat "$temp/saida1" >&2; falha "não publicou 0.2.0"; }
feed_assinado_por "$temp/chave.pem" || falha "o feed de 0.2.0 não está assinado com a chave do laboratório"
feed_assinado_por "$temp/outra.pem" && falha "o feed de 0.2.0 confere com outra chave"
rodar "$p" "$temp/outra.pem" 0.3.0 > "$temp/saida2" || { cat "$temp/saida2" >&2; falha "não publicou 0.3.0"; }
feed_assinado_por "$temp/outra.pem" || falha "o feed de 0.3.0 não está assinado com a chave que publicou"
feed_assinado_por "$temp/chave.pem" && falha "o feed de 0.3.0 confere com a chave do laboratório"
grep -q "Versão 0.2.0 publicada (crítica)" "$temp/saida1" || falha "saída sem a versão: $(cat "$temp/saida1")"
for v in 0.2.0 0.3.0; do
  lista=$(tar -tf "$pasta/tavelo-$v.tar" | tr '\n' ' ')
  [ "$lista" = "tavelo tavelo-info.json " ] || falha "o .tar de $v traz: $lista"
  tar -xOf "$pasta/tavelo-$v.tar" tavelo | cmp -s - "$p/lib/tavelo/versoes/0.1.0/tavelo" ||
    falha "o .tar de $v não traz o executável instalado"
  tar -xOf "$pasta/tavelo-$v.tar" tavelo-info.json | python3 -c '
import json, sys
info = json.load(sys.stdin)
assert info["CFBundleShortVersionString"] == sys.argv[1], info
assert info["EnderecoDoPortal"] == "https://127.0.0.1:8443/", info' "$v" ||
    falha "o tavelo-info.json do .tar de $v não é o da instalação com a versão $v"
done

python3 - "$pasta/appcast.xml" "$pasta" "$("$assinador" assinar "$temp/chave.pem" "$pasta/tavelo-0.2.0.tar")" \
  "$("$assinador" assinar "$temp/chave.pem" "$pasta/tavelo-0.3.0.tar")" <<'PY' || falha "feed fora do esperado"
import datetime, os, sys, xml.etree.ElementTree as ET
feed, pasta, boa, daChaveCerta = sys.argv[1:5]
ns = "{urn:tavelo:atualizacao}"
canal = ET.parse(feed).getroot().find("channel")
emitido = datetime.datetime.fromisoformat(canal.findtext(ns + "emitido").replace("Z", "+00:00"))
validade = datetime.datetime.fromisoformat(canal.findtext(ns + "validade").replace("Z", "+00:00"))
agora = datetime.datetime.now(datetime.timezone.utc)
assert abs((agora - emitido).total_seconds()) < 300, emitido
assert validade - emitido == datetime.timedelta(days=7), (emitido, validade)
itens = {i.findtext(ns + "versao"): i for i in canal.iter("item")}
assert sorted(itens) == ["0.2.0", "0.3.0"], sorted(itens)
for v, i in itens.items():
    e = i.find("enclosure")
    assert e.get("url") == f"https://127.0.0.1:8443/atualizacoes/tavelo-{v}.tar", e.get("url")
    assert int(e.get("length")) == os.path.getsize(f"{pasta}/tavelo-{v}.tar")
assert itens["0.2.0"].find(ns + "critica") is not None
assert itens["0.3.0"].find(ns + "critica") is None
# Ed25519 é determinística: a assinatura publicada é a da chave do laboratório só para 0.2.0.
assert itens["0.2.0"].find("enclosure").get(ns + "assinatura") == boa
assert itens["0.3.0"].find("enclosure").get(ns + "assinatura") != daChaveCerta
PY
[ "$falhas" -eq 0 ] && echo "ok ($caso)"

# O feed vazio do instalar.sh laboratorio (e o renovado): assinado, sem versões, com a validade pedida.
caso="feed vazio"
pasta="$temp/vazio-feed"
"$assinador" feed "$temp/chave.pem" "$pasta" --validade 3 || falha "não escreveu o feed vazio"
feed_assinado_por "$temp/chave.pem" || falha "o feed vazio não está assinado com a chave"
python3 - "$pasta/appcast.xml" <<'PY' || falha "feed vazio fora do esperado"
import datetime, sys, xml.etree.ElementTree as ET
ns = "{urn:tavelo:atualizacao}"
canal = ET.parse(sys.argv[1]).getroot().find("channel")
emitido = datetime.datetime.fromisoformat(canal.findtext(ns + "emitido").replace("Z", "+00:00"))
validade = datetime.datetime.fromisoformat(canal.findtext(ns + "validade").replace("Z", "+00:00"))
assert validade - emitido == datetime.timedelta(days=3), (emitido, validade)
assert list(canal.iter("item")) == []
PY
"$assinador" feed "$temp/chave.pem" "$pasta" --validade 0 2>/dev/null && falha "aceitou uma validade de 0 dias"
[ "$falhas" -eq 0 ] && echo "ok ($caso)"

# O assinar-atualizacao não publica um arquivo que o app recusaria.
caso="arquivo recusado"
mkdir -p "$temp/recusa"
cp "$p/lib/tavelo/versoes/0.1.0/tavelo" "$temp/recusa/tavelo"
tar -cf "$temp/sem-info.tar" -C "$temp/recusa" tavelo
echo '{"CFBundleShortVersionString": "0.1.0"}' > "$temp/recusa/tavelo-info.json"
tar -cf "$temp/outra-versao.tar" -C "$temp/recusa" tavelo tavelo-info.json
echo '{"CFBundleShortVersionString": "0.4.0"}' > "$temp/recusa/tavelo-info.json"
ln -s /bin/sh "$temp/recusa/atalho"
tar -cf "$temp/com-link.tar" -C "$temp/recusa" tavelo tavelo-info.json atalho
for arquivo in sem-info outra-versao com-link; do
  if "$assinador" publicar "$temp/chave.pem" "$temp/recusadas" https://127.0.0.1:8443/ 0.4.0 \
    "$temp/$arquivo.tar" 2>/dev/null; then
    falha "publicou $arquivo.tar"
  fi
done
[ -e "$temp/recusadas/appcast.xml" ] && falha "escreveu o feed de um arquivo recusado"
[ "$falhas" -eq 0 ] && echo "ok ($caso)"

[ "$falhas" -eq 0 ] || { echo "$falhas falha(s)" >&2; exit 1; }
echo "publicar-no-laboratorio.sh conferido"

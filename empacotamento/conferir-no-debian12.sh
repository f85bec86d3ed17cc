#!/usr/bin/env bash
# Confere um tavelo_*.deb num Debian 12 mínimo e limpo (debootstrap --variant=minbase):
# "apt install ./tavelo_*.deb" instala e puxa as dependências, nenhuma biblioteca falta,
# e "tavelo" parte e faz as verificações de partida. Precisa de root e da rede do Debian.
#
#   empacotamento/conferir-no-debian12.sh build/tavelo_0.1.0_amd64.deb [pasta-do-chroot]
#
# Com o pacote de uma montagem sem endereço o tavelo sai com 1 e a frase do endereço;
# com endereço ele fica no ar esperando outras partidas (o script o encerra após 5 s).
set -euo pipefail
deb=$(readlink -f "$1")
pasta=${2:-}
espelho=${TAVELO_ESPELHO_DEBIAN:-http://deb.debian.org/debian}

[ "$(id -u)" -eq 0 ] || { echo "precisa de root (debootstrap e chroot)" >&2; exit 2; }
[ -f "$deb" ] || { echo "pacote não encontrado: $1" >&2; exit 2; }
command -v debootstrap > /dev/null || { echo "falta o pacote debootstrap" >&2; exit 2; }

if [ -z "$pasta" ]; then
  pasta=$(mktemp -d /tmp/tavelo-debian12.XXXXXX)
  trap 'umount "$pasta/proc" 2> /dev/null || true; rm -rf "$pasta"' EXIT
else
  trap 'umount "$pasta/proc" 2> /dev/null || true' EXIT
fi
if [ ! -x "$pasta/usr/bin/apt-get" ]; then
  echo "debootstrap do Debian 12 em $pasta"
  debootstrap --variant=minbase bookworm "$pasta" "$espelho" > "$pasta.debootstrap.log" 2>&1 ||
    { tail -n 20 "$pasta.debootstrap.log" >&2; exit 1; }
fi
mount -t proc proc "$pasta/proc"
cp "$deb" "$pasta/tmp/"
cp /etc/resolv.conf "$pasta/etc/resolv.conf" 2> /dev/null || true

dentro() { chroot "$pasta" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

dentro apt-get update -q
dentro apt-get install -y -q "/tmp/$(basename "$deb")"

echo "--- bibliotecas"
if dentro ldd /usr/lib/tavelo/tavelo | grep 'not found'; then
  echo "FALHA: faltam bibliotecas" >&2; exit 1
fi
echo "--- módulos QML e plugin da tela"
dentro dpkg -s qml6-module-qtquick-controls qml6-module-qtquick-layouts qt6-qpa-plugins | grep -E '^(Package|Status)'
echo "--- a partida"
status=0
saida=$(dentro timeout 5 tavelo --instalado 2>&1) || status=$?
echo "status $status: $saida"
case "$status" in
  124) echo "o tavelo partiu e ficou no ar (montagem com endereço)" ;;
  1) grep -q 'endereço do Portal' <<< "$saida" || { echo "FALHA: saída inesperada" >&2; exit 1; }
     echo "o tavelo partiu e recusou a montagem sem endereço" ;;
  *) echo "FALHA: status inesperado" >&2; exit 1 ;;
esac
echo "pacote conferido no Debian 12"

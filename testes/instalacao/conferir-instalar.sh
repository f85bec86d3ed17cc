#!/usr/bin/env bash
# O instalar.sh recusa com uma mensagem clara e nada mudado na máquina: com status 2 sem
# ambiente, com ambiente desconhecido, e com homologacao ou producao sem endereço https no
# arquivo de endereços; com status 1 quando o Tavelo instalado está aberto (outro programa
# chamado tavelo não conta) e quando a porta do laboratório está ocupada, antes de compilar.
# E o "instalar.sh remover" sobre uma instalação de verdade (cmake --install desta
# compilação): fecha o Tavelo pelo caminho de saída dele e o Portal local, e não deixa
# nada da instalação; as gravações, as preferências e os itens do chaveiro ficam, e com
# --tudo saem também. Roda com casas temporárias, um D-Bus e um gnome-keyring próprios.
set -euo pipefail
instalar=$1 cmake_=$2 compilacao=$3
aqui=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# O python3 do Debian, que tem o gi, mesmo quando outro vem antes no PATH.
python_do_sistema=python3
[ ! -x /usr/bin/python3 ] || python_do_sistema=/usr/bin/python3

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

# ---- Processos: o Tavelo instalado aberto, outro programa chamado tavelo, a porta ocupada ----

processos=()
parar_processos() {
  local p
  for p in "${processos[@]}"; do kill "$p" 2> /dev/null || true; done
  for p in "${processos[@]}"; do wait "$p" 2> /dev/null || true; done
  processos=()
}
trap 'parar_processos; rm -rf "$temp"' EXIT

# Um executável que só dorme, no caminho dado; devolve o pid em $dorminhoco.
dormir_em() {
  mkdir -p "$(dirname "$1")"
  cp "$(command -v sleep)" "$1"
  "$1" 600 &
  dorminhoco=$!
  processos+=("$dorminhoco")
  for _ in $(seq 50); do [ "$(readlink "/proc/$dorminhoco/exe")" = "$1" ] && break; sleep 0.1; done
}

# Uma porta ocupada por outro programa; o número em $porta_ocupada.
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
print(s.getsockname()[1], flush=True)
time.sleep(600)' > "$temp/porta" &
processos+=("$!")
for _ in $(seq 50); do [ -s "$temp/porta" ] && break; sleep 0.1; done
porta_ocupada=$(cat "$temp/porta")

dormir_em "$temp/casa/.local/lib/tavelo/versoes/0.1.0/tavelo"
instalado=$dorminhoco
dormir_em "$temp/compilacao/Tavelo/tavelo"
outro=$dorminhoco

# caso | prefixo (relativo a $temp) | trechos esperados (;) | trechos proibidos (;)
casos=(
  "Tavelo instalado aberto|casa/.local|o Tavelo instalado está aberto;processo $instalado;$temp/casa/.local/lib/tavelo/versoes/0.1.0/tavelo;\"Fechar o app\";barra do sistema|Sair;Mac;porta"
  "outro tavelo e a porta ocupada|outra/.local|TAVELO_PORTA_DO_LABORATORIO;porta $porta_ocupada|está aberto;processo $outro;Compilando"
)
for caso in "${casos[@]}"; do
  IFS='|' read -r nome prefixo esperados proibidos <<< "$caso"
  rm -rf "$temp/limpa"; mkdir -p "$temp/limpa"
  status=0
  saida=$(HOME="$temp/limpa" XDG_DATA_HOME= XDG_STATE_HOME= XDG_CONFIG_HOME= TAVELO_PREFIXO="$temp/$prefixo" \
          TAVELO_PORTA_DO_LABORATORIO="$porta_ocupada" bash "$instalar" laboratorio 2>&1 < /dev/null) || status=$?
  erro=""
  [ "$status" -eq 1 ] || erro="status $status, esperava 1"
  IFS=';' read -ra trechos <<< "$esperados"
  for trecho in "${trechos[@]}"; do grep -qF -- "$trecho" <<< "$saida" || erro+=" não diz \"$trecho\";"; done
  IFS=';' read -ra trechos <<< "$proibidos"
  for trecho in "${trechos[@]}"; do ! grep -qF -- "$trecho" <<< "$saida" || erro+=" diz \"$trecho\";"; done
  [ -z "$(ls -A "$temp/limpa")" ] || erro+=" mexeu na casa: $(ls -A "$temp/limpa")"
  if [ -n "$erro" ]; then
    echo "FALHA ($nome): $erro; saída: $saida" >&2; falhas=$((falhas + 1))
  else
    echo "ok ($nome): $saida"
  fi
done
parar_processos

# ---- remover ----

remocao="$temp/remocao"
casa="$remocao/casa"
prefixo="$casa/.local"
execucao="$remocao/execucao"
mkdir -p "$casa/.config/autostart" "$prefixo/bin" "$prefixo/share/applications" "$execucao" \
         "$casa/.local/state"
chmod 700 "$execucao"
# O que já estava na casa e não é do Tavelo: nada disso pode sair.
echo '#!/bin/sh' > "$prefixo/bin/outro"
printf '[Desktop Entry]\nType=Application\nName=Outro\nExec=outro\n' > "$prefixo/share/applications/outro.desktop"
cp "$prefixo/share/applications/outro.desktop" "$casa/.config/autostart/outro.desktop"
# O cache dos tipos de arquivo, que o instalar.sh atualiza depois de instalar.
atualizar_cache() { ! command -v update-desktop-database > /dev/null || update-desktop-database -q "$prefixo/share/applications"; }
atualizar_cache
antes=$(find "$casa" | sort)

# Um D-Bus e um gnome-keyring destrancado só deste teste, fora da casa.
chaveiro="$remocao/chaveiro"
mkdir -p "$chaveiro/dados" "$chaveiro/execucao"
chmod 700 "$chaveiro/execucao"
saida_do_dbus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<< "$saida_do_dbus")
pid_do_dbus=$(sed -n 2p <<< "$saida_do_dbus")
printf 'senha-do-chaveiro-descartavel' | HOME="$chaveiro" XDG_DATA_HOME="$chaveiro/dados" \
  XDG_RUNTIME_DIR="$chaveiro/execucao" gnome-keyring-daemon --foreground --unlock --components=secrets \
  > "$chaveiro/daemon.log" 2>&1 &
pid_do_chaveiro=$!
trap 'parar_processos; kill "$pid_do_chaveiro" "$pid_do_dbus" 2> /dev/null || true; rm -rf "$temp"' EXIT
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2> /dev/null | grep -q 'boolean true' && break
  sleep 0.2
done
itens() { "$python_do_sistema" "$aqui/chaveiro.py" contar "$1"; }

# Sempre num subshell (com & ou em $(…)): o exec deixa o pid de $! ser o do programa.
na_casa() {
  exec env HOME="$casa" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_STATE_HOME= XDG_RUNTIME_DIR="$execucao" TAVELO_PREFIXO= "$@"
}

# Instala desta compilação, como o instalar.sh, e deixa o que o uso deixa: gravações,
# preferências, a entrada de início da sessão, o laboratório, a saída do app, dois itens
# do Tavelo no chaveiro (e um de outro programa, que fica sempre).
instalar_e_usar() {
  "$cmake_" --install "$compilacao" --prefix "$prefixo" > "$remocao/install.log" 2>&1 &&
    "$cmake_" --install "$compilacao" --prefix "$prefixo" --component laboratorio >> "$remocao/install.log" 2>&1 ||
    { cat "$remocao/install.log" >&2; return 1; }
  atualizar_cache
  mkdir -p "$casa/.local/share/Tavelo/Gravacoes" "$casa/.config/Tavelo" "$casa/.local/share/tavelo-laboratorio/portal" \
           "$casa/.local/state/tavelo"
  echo cifrado > "$casa/.local/share/Tavelo/Gravacoes/A1B2.audio"
  echo '{}' > "$casa/.config/Tavelo/preferencias.json"
  printf '[Desktop Entry]\nType=Application\nName=Tavelo\nExec="%s/bin/tavelo" --ao-iniciar-a-sessao\n' "$prefixo" \
    > "$casa/.config/autostart/taveloapp.desktop"
  echo chave > "$casa/.local/share/tavelo-laboratorio/chave-de-atualizacao.pem"
  echo saida > "$casa/.local/state/tavelo/saida.log"
  "$python_do_sistema" "$aqui/chaveiro.py" criar taveloapp.Chaveiro taveloapp chave-das-gravacoes
  "$python_do_sistema" "$aqui/chaveiro.py" criar taveloapp.Chaveiro taveloapp sessao
  [ "$(itens outro)" -eq 1 ] || "$python_do_sistema" "$aqui/chaveiro.py" criar outro.Esquema outro conta
}

# O que a lista da instalação diz existe, e ela traz a versão, a ligação atual e bin/tavelo.
caso="lista da instalação"
instalar_e_usar
lista="$prefixo/lib/tavelo/instalacao.txt"
versao=$(readlink "$prefixo/lib/tavelo/atual"); versao=${versao#versoes/}
erro=""
for esperado in "lib/tavelo/versoes/$versao/tavelo" "lib/tavelo/versoes/$versao/tavelo-info.json" lib/tavelo/atual \
                bin/tavelo lib/tavelo/instalacao.txt; do
  grep -qxF "$prefixo/$esperado" "$lista" || erro+=" falta $esperado;"
done
while IFS= read -r caminho; do
  [ -e "$caminho" ] || [ -L "$caminho" ] || erro+=" lista $caminho, que não existe;"
done < "$lista"
if [ -n "$erro" ]; then echo "FALHA ($caso):$erro" >&2; falhas=$((falhas + 1)); else echo "ok ($caso)"; fi

# O Tavelo instalado aberto de verdade (sem endereço: a janela do endereço inválido, que
# também sai pelo laço de eventos) e o Portal local do laboratório.
echo '{"CFBundleShortVersionString": "'"$versao"'"}' > "$prefixo/lib/tavelo/atual/tavelo-info.json"
na_casa QT_QPA_PLATFORM=offscreen "$prefixo/bin/tavelo" > "$remocao/tavelo.log" 2>&1 < /dev/null &
app=$!
processos+=("$app")
na_casa "$prefixo/lib/tavelo/portal-local" --porta 0 --dados "$casa/.local/share/tavelo-laboratorio/portal" \
  --autorizacao manual > "$remocao/portal.log" 2>&1 < /dev/null &
portal=$!
processos+=("$portal")
echo "$portal" > "$casa/.local/share/tavelo-laboratorio/portal.pid"
prontos() { grep -q 'não pode abrir' "$remocao/tavelo.log" && grep -q '^portal-local pronto' "$remocao/portal.log"; }
for _ in $(seq 100); do prontos && break; sleep 0.2; done
if ! prontos; then
  echo "FALHA (remover): o Tavelo ou o Portal local não abriu: $(cat "$remocao/tavelo.log" "$remocao/portal.log")" >&2
  exit 1
fi

caso="remover"
status=0
saida=$(na_casa bash "$instalar" remover 2>&1 < /dev/null) || status=$?
erro=""
[ "$status" -eq 0 ] || erro+=" status $status;"
status_do_app=0
if kill -0 "$app" 2> /dev/null && [ "$(sed -E 's/^.*\) (.).*$/\1/' "/proc/$app/stat")" != Z ]; then
  erro+=" o Tavelo seguiu aberto;"
else
  wait "$app" || status_do_app=$?
  # 143 seria a morte pelo sinal; o laço de eventos sai com o status do app (1 aqui).
  [ "$status_do_app" -ne 143 ] || erro+=" o Tavelo morreu pelo SIGTERM em vez de sair pelo laço;"
fi
kill -0 "$portal" 2> /dev/null && [ "$(sed -E 's/^.*\) (.).*$/\1/' "/proc/$portal/stat")" != Z ] &&
  erro+=" o Portal local seguiu aberto;"
parar_processos
depois=$(find "$casa" | sort | grep -v -e "^$casa/.local/share/Tavelo" -e "^$casa/.config/Tavelo")
[ "$depois" = "$antes" ] || erro+=" sobrou ou sumiu: $(diff <(echo "$antes") <(echo "$depois") | grep '^[<>]' | tr '\n' ' ' || true);"
[ -f "$casa/.local/share/Tavelo/Gravacoes/A1B2.audio" ] || erro+=" a gravação sumiu;"
[ -f "$casa/.config/Tavelo/preferencias.json" ] || erro+=" as preferências sumiram;"
[ "$(itens taveloapp)" -eq 2 ] || erro+=" o chaveiro tem $(itens taveloapp) itens do Tavelo, esperava 2;"
for trecho in "$casa/.local/share/Tavelo" "remover --tudo" "Fechando o Tavelo (processo $app"; do
  grep -qF -- "$trecho" <<< "$saida" || erro+=" não diz \"$trecho\";"
done
if [ -n "$erro" ]; then echo "FALHA ($caso):$erro saída: $saida" >&2; falhas=$((falhas + 1)); else echo "ok ($caso): $saida"; fi

caso="remover --tudo"
instalar_e_usar
status=0
saida=$(na_casa bash "$instalar" remover --tudo 2>&1 < /dev/null) || status=$?
erro=""
[ "$status" -eq 0 ] || erro+=" status $status;"
depois=$(find "$casa" | sort)
[ "$depois" = "$antes" ] || erro+=" sobrou ou sumiu: $(diff <(echo "$antes") <(echo "$depois") | grep '^[<>]' | tr '\n' ' ' || true);"
[ "$(itens taveloapp)" -eq 0 ] || erro+=" ficaram $(itens taveloapp) itens do Tavelo no chaveiro;"
[ "$(itens outro)" -eq 1 ] || erro+=" o item do outro programa sumiu;"
if [ -n "$erro" ]; then echo "FALHA ($caso):$erro saída: $saida" >&2; falhas=$((falhas + 1)); else echo "ok ($caso): $saida"; fi

caso="remover sem instalação"
status=0
saida=$(na_casa bash "$instalar" remover 2>&1 < /dev/null) || status=$?
if [ "$status" -ne 0 ] || ! grep -qF "Não havia instalação" <<< "$saida" || [ "$(find "$casa" | sort)" != "$antes" ]; then
  echo "FALHA ($caso): status $status; saída: $saida" >&2; falhas=$((falhas + 1))
else
  echo "ok ($caso)"
fi

[ "$falhas" -eq 0 ] || { echo "$falhas falha(s)" >&2; exit 1; }

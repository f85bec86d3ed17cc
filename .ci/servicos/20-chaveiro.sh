# Secret Service real para os testes do chaveiro: uma sessão D-Bus só dos testes
# e um gnome-keyring-daemon destrancado, com casa e dados temporários. Lido com
# "source" pelo .ci/run; exporta DBUS_SESSION_BUS_ADDRESS e TAVELO_CHAVEIRO_DE_TESTE
# (com ela o teste de integração nunca pula).
#
# A senha só abre o chaveiro descartável destes testes, criado numa pasta
# temporária e apagado no fim; nenhum segredo de verdade passa por ele. Vem de
# TAVELO_SENHA_DO_CHAVEIRO_DE_TESTE, com um valor padrão para o CI.

# O barramento dos testes não ativa serviço nenhum do sistema (o PipeWire usa o mesmo arquivo).
TAVELO_BARRAMENTO_DOS_TESTES="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../testes" && pwd)/barramento-dos-testes.conf"

chaveiro_raiz="$TAVELO_TESTE_TEMP/chaveiro"
mkdir -p "$chaveiro_raiz/casa" "$chaveiro_raiz/dados" "$chaveiro_raiz/execucao"
chmod 700 "$chaveiro_raiz/execucao"

chaveiro_saida=$(dbus-daemon --config-file="$TAVELO_BARRAMENTO_DOS_TESTES" --fork --print-address=1 --print-pid=1)
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$chaveiro_saida")
export DBUS_SESSION_BUS_ADDRESS
chaveiro_pid_dbus=$(sed -n 2p <<<"$chaveiro_saida")
PARAR+=("kill $chaveiro_pid_dbus")

printf '%s' "${TAVELO_SENHA_DO_CHAVEIRO_DE_TESTE:-senha-do-chaveiro-descartavel}" \
  | HOME="$chaveiro_raiz/casa" XDG_DATA_HOME="$chaveiro_raiz/dados" XDG_RUNTIME_DIR="$chaveiro_raiz/execucao" \
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$chaveiro_raiz/daemon.log" 2>&1 &
chaveiro_pid_daemon=$!
PARAR+=("kill $chaveiro_pid_daemon")

# Espera o nome do serviço aparecer no barramento (até 10 s).
chaveiro_pronto=0
for _ in $(seq 1 50); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    chaveiro_pronto=1
    break
  fi
  sleep 0.2
done
if [ "$chaveiro_pronto" != 1 ]; then
  echo "gnome-keyring-daemon não apareceu no barramento de sessão:" >&2
  cat "$chaveiro_raiz/daemon.log" >&2 || true
  exit 1
fi
export TAVELO_CHAVEIRO_DE_TESTE=1
echo "Secret Service de teste em $DBUS_SESSION_BUS_ADDRESS (gnome-keyring $chaveiro_pid_daemon)"

# Tela virtual para os testes com janelas (rótulo "telas"): um Xvfb só dos
# testes, sem TCP. Lido com "source" pelo .ci/run; exporta DISPLAY e acrescenta
# a PARAR o encerramento. Os testes das telas pedem QT_QPA_PLATFORM="xcb;offscreen":
# fora do CI, sem DISPLAY, caem na plataforma offscreen.

tela_numero="$TAVELO_TESTE_TEMP/tela.numero"
: >"$tela_numero"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset \
  3>"$tela_numero" >"$TAVELO_TESTE_TEMP/xvfb.log" 2>&1 </dev/null &
tela_pid=$!
PARAR+=("kill $tela_pid; wait $tela_pid 2>/dev/null")

# O Xvfb escreve o número da tela quando já aceita clientes (até 10 s).
for _ in $(seq 1 100); do
  [ -s "$tela_numero" ] && break
  sleep 0.1
done
if [ ! -s "$tela_numero" ]; then
  echo "Xvfb não subiu; registro:" >&2
  cat "$TAVELO_TESTE_TEMP/xvfb.log" >&2 || true
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$tela_numero")"
echo "Xvfb de teste no ar em $DISPLAY (pid $tela_pid)"

# Sobe um PulseAudio só para os testes (fonte: .ci/run faz source deste arquivo).
# Saída padrão: o null sink "tavelo_saida". Microfone padrão: "tavelo_microfone", o monitor
# remapeado do null sink "tavelo_voz"; o que se toca em tavelo_voz chega ao microfone.
# Exporta PULSE_SERVER (socket próprio) e TAVELO_PULSE_CONFIG; acrescenta a PARAR o encerramento.

tavelo_pulse_subir() {
  local base="${TAVELO_TESTE_TEMP:-$(mktemp -d /tmp/tavelo-pulse.XXXXXX)}/pulse"
  mkdir -p "$base/runtime" "$base/home" "$base/estado"
  chmod 700 "$base/runtime"
  cat >"$base/tavelo.pa" <<PA
load-module module-native-protocol-unix socket=$base/nativo auth-anonymous=1
load-module module-null-sink sink_name=tavelo_saida rate=44100 sink_properties=device.description=Saida_do_Tavelo
load-module module-null-sink sink_name=tavelo_voz rate=44100 sink_properties=device.description=Voz_do_Tavelo
load-module module-remap-source source_name=tavelo_microfone master=tavelo_voz.monitor source_properties=device.description=Microfone_do_Tavelo
set-default-sink tavelo_saida
set-default-source tavelo_microfone
PA
  # Como root, o PulseAudio de usuário exige --system=false e não pode sair sozinho.
  XDG_RUNTIME_DIR="$base/runtime" HOME="$base/home" PULSE_STATE_PATH="$base/estado" \
    pulseaudio --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit \
      --use-pid-file=no --log-target=file:"$base/pulseaudio.log" -n -F "$base/tavelo.pa" \
      </dev/null >/dev/null 2>&1 &
  local pid=$!
  PARAR+=("kill $pid; wait $pid 2>/dev/null")
  export PULSE_SERVER="unix:$base/nativo"
  export TAVELO_PULSE_CONFIG="$base/tavelo.pa"
  local i
  for i in $(seq 1 100); do
    if pactl info >/dev/null 2>&1; then
      echo "PulseAudio de teste no ar em $PULSE_SERVER (pid $pid)"
      return 0
    fi
    sleep 0.1
  done
  echo "PulseAudio de teste não subiu; registro:" >&2
  cat "$base/pulseaudio.log" >&2 || true
  return 1
}
tavelo_pulse_subir

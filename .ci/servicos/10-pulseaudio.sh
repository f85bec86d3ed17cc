# Sobe um PulseAudio só para os testes (fonte: .ci/run faz source deste arquivo).
# Saída padrão: o null sink "tavelo_saida". Microfone padrão: "tavelo_microfone", o monitor
# remapeado do null sink "tavelo_voz"; o que se toca em tavelo_voz chega ao microfone.
# Exporta PULSE_SERVER (socket próprio), TAVELO_PULSE_CONFIG, TAVELO_SOM_PID_ARQUIVO (o pid
# do daemon, para os testes de servidor parado) e TAVELO_SOM_REINICIAR (um script que
# reinicia o daemon e volta quando ele responde); acrescenta a PARAR o encerramento.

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
  cat >"$base/subir" <<SUBIR
#!/usr/bin/env bash
XDG_RUNTIME_DIR="$base/runtime" HOME="$base/home" PULSE_STATE_PATH="$base/estado" \\
  setsid pulseaudio --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit \\
    --use-pid-file=no --log-target=file:"$base/pulseaudio.log" -n -F "$base/tavelo.pa" \\
    </dev/null >/dev/null 2>&1 &
echo \$! >"$base/pid"
for i in \$(seq 1 100); do
  PULSE_SERVER="unix:$base/nativo" pactl info >/dev/null 2>&1 && exit 0
  sleep 0.1
done
exit 1
SUBIR
  cat >"$base/reiniciar" <<REINICIAR
#!/usr/bin/env bash
# Reinicia o daemon como quem reinicia o servidor de som no meio de uma reunião.
pid=\$(cat "$base/pid")
kill -CONT "\$pid" 2>/dev/null; kill "\$pid" 2>/dev/null
for i in \$(seq 1 100); do kill -0 "\$pid" 2>/dev/null || break; sleep 0.05; done
exec bash "$base/subir"
REINICIAR
  PARAR+=("kill -CONT \$(cat '$base/pid'); kill \$(cat '$base/pid')")
  export PULSE_SERVER="unix:$base/nativo"
  export TAVELO_PULSE_CONFIG="$base/tavelo.pa"
  export TAVELO_SOM_PID_ARQUIVO="$base/pid"
  export TAVELO_SOM_REINICIAR="$base/reiniciar"
  if bash "$base/subir"; then
    echo "PulseAudio de teste no ar em $PULSE_SERVER (pid $(cat "$base/pid"))"
    return 0
  fi
  echo "PulseAudio de teste não subiu; registro:" >&2
  cat "$base/pulseaudio.log" >&2 || true
  return 1
}
tavelo_pulse_subir

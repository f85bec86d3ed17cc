# PipeWire com o servidor pulse (pipewire-pulse) e o WirePlumber, só para a segunda passada
# dos testes de som do .ci/run: lido com "source", só define tavelo_pipewire_subir.
# Tudo privado: pasta de execução, casa, estado e uma sessão D-Bus próprios (o WirePlumber
# precisa dela para guardar a saída e o microfone padrão; sem ela, set-default-sink falha).
# O mesmo arranjo do PulseAudio de teste: null sinks "tavelo_saida" (saída padrão) e
# "tavelo_voz", e "tavelo_microfone" (o monitor de tavelo_voz remapeado, microfone padrão),
# carregados com pactl no pipewire-pulse.
# Exporta PULSE_SERVER, TAVELO_SOM_PID_ARQUIVO (o pid do pipewire-pulse, para os testes de
# servidor parado) e TAVELO_SOM_REINICIAR (reinicia os três e refaz o arranjo);
# acrescenta a PARAR o encerramento.

tavelo_pipewire_subir() {
  local base="$TAVELO_TESTE_TEMP/pipewire"
  mkdir -p "$base/runtime" "$base/home" "$base/estado" "$base/config"
  chmod 700 "$base/runtime"
  local saida_dbus pid_dbus
  saida_dbus=$(dbus-daemon --config-file="$TAVELO_BARRAMENTO_DOS_TESTES" --fork --print-address=1 --print-pid=1)
  pid_dbus=$(sed -n 2p <<<"$saida_dbus")
  PARAR+=("kill $pid_dbus")
  cat >"$base/ambiente" <<AMBIENTE
export XDG_RUNTIME_DIR="$base/runtime" HOME="$base/home" XDG_STATE_HOME="$base/estado" XDG_CONFIG_HOME="$base/config"
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$saida_dbus")"
export PULSE_SERVER="unix:$base/runtime/pulse/native"
export PIPEWIRE_RUNTIME_DIR="$base/runtime"
unset PIPEWIRE_REMOTE
AMBIENTE
  cat >"$base/subir" <<SUBIR
#!/usr/bin/env bash
source "$base/ambiente"
setsid pipewire </dev/null >>"$base/pipewire.log" 2>&1 &
echo \$! >"$base/pid-pipewire"
for i in \$(seq 1 100); do [ -S "$base/runtime/pipewire-0" ] && break; sleep 0.05; done
setsid wireplumber </dev/null >>"$base/wireplumber.log" 2>&1 &
echo \$! >"$base/pid-wireplumber"
setsid pipewire-pulse </dev/null >>"$base/pipewire-pulse.log" 2>&1 &
echo \$! >"$base/pid"
pronto=0
for i in \$(seq 1 100); do
  if pactl info >/dev/null 2>&1; then pronto=1; break; fi
  sleep 0.1
done
[ \$pronto = 1 ] || exit 1
pactl load-module module-null-sink sink_name=tavelo_saida rate=44100 sink_properties=device.description=Saida_do_Tavelo >/dev/null
pactl load-module module-null-sink sink_name=tavelo_voz rate=44100 sink_properties=device.description=Voz_do_Tavelo >/dev/null
pactl load-module module-remap-source source_name=tavelo_microfone master=tavelo_voz.monitor source_properties=device.description=Microfone_do_Tavelo >/dev/null
# O WirePlumber leva um instante para ver os nós novos.
for i in \$(seq 1 100); do
  pactl set-default-sink tavelo_saida 2>/dev/null; pactl set-default-source tavelo_microfone 2>/dev/null
  if pactl info | grep -q '^Default Sink: tavelo_saida' && pactl info | grep -q '^Default Source: tavelo_microfone'; then exit 0; fi
  sleep 0.1
done
exit 1
SUBIR
  cat >"$base/parar" <<PARARPW
#!/usr/bin/env bash
for nome in pid pid-wireplumber pid-pipewire; do
  pid=\$(cat "$base/\$nome" 2>/dev/null) || continue
  kill -CONT "\$pid" 2>/dev/null; kill "\$pid" 2>/dev/null
  for i in \$(seq 1 100); do kill -0 "\$pid" 2>/dev/null || break; sleep 0.05; done
done
PARARPW
  cat >"$base/reiniciar" <<REINICIAR
#!/usr/bin/env bash
# Reinicia o PipeWire inteiro, como "systemctl --user restart pipewire" numa sessão.
bash "$base/parar"
exec bash "$base/subir"
REINICIAR
  PARAR+=("bash '$base/parar'")
  # Os testes só precisam do endereço; o resto do ambiente privado fica com os daemons.
  export PULSE_SERVER="unix:$base/runtime/pulse/native"
  export TAVELO_SOM_PID_ARQUIVO="$base/pid"
  export TAVELO_SOM_REINICIAR="$base/reiniciar"
  if bash "$base/subir"; then
    echo "PipeWire de teste no ar em $PULSE_SERVER (pipewire-pulse $(cat "$base/pid"))"
    return 0
  fi
  echo "PipeWire de teste não subiu; registros:" >&2
  tail -n 20 "$base"/*.log >&2 || true
  return 1
}

#!/usr/bin/env bash
# A private PulseAudio server with one null sink, for the alarm sound test:
#   null_sink.sh start DIR   server socket DIR/pulse.sock, sink "torlax_null"
#   null_sink.sh stop DIR
# Exit 3 when PulseAudio is not installed.
set -u
cmd=$1 dir=$2
case $cmd in
start)
  command -v pulseaudio >/dev/null || exit 3
  mkdir -p "$dir"
  rm -f "$dir/pulse.sock"
  # HOME and XDG_RUNTIME_DIR keep the server's cookie and state in DIR.
  HOME=$dir XDG_RUNTIME_DIR=$dir pulseaudio --daemonize=yes --exit-idle-time=-1 -n --use-pid-file=yes \
    --disallow-exit --log-target="file:$dir/pulseaudio.log" \
    --load="module-null-sink sink_name=torlax_null rate=22050 channels=1" \
    --load="module-native-protocol-unix socket=$dir/pulse.sock auth-anonymous=1" || exit 1
  for _ in $(seq 50); do
    PULSE_SERVER="unix:$dir/pulse.sock" pactl info >/dev/null 2>&1 && exit 0
    sleep 0.1
  done
  exit 1 ;;
stop)
  pid=$(cat "$dir/pulse/pid" 2>/dev/null)
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 0 ;;
esac
exit 2

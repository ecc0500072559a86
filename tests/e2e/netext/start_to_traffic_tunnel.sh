#!/bin/bash
# End to end: connected means carrying. Pings every 20 ms from the moment
# `kelvo-tunnel start --wait connected` returns; the first answer comes
# within 0.2 s. Prints the time to the first answer for each of a few
# starts.
#
# usage: start_to_traffic_tunnel.sh BIN_DIR STORE_KEY_TOOL ACCESS_GROUP
set -u
. "$(dirname "$0")/../lib/tunnel_env.sh"
te_init "$@"

te_network
te_server
te_service
te_save_tunnel kv

for round in 1 2 3; do
  tunnel start kv --wait connected --timeout 30 >/dev/null || { fail "start $round: did not connect"; continue; }
  connected=$(date +%s.%N)
  in_cli ping -D -n -i 0.02 -c 100 -W 1 10.0.0.1 >"$te_work/ping.txt" 2>&1
  first=$(awk -F'[][]' '/bytes from/ { print $2; exit }' "$te_work/ping.txt")
  if [ -z "$first" ]; then
    fail "start $round: no answer at all"
  else
    ms=$(awk -v a="$connected" -v b="$first" 'BEGIN { printf "%d", (b - a) * 1000 }')
    echo "start $round: first answer $ms ms after connected"
    [ "$ms" -le 200 ] || fail "start $round: first answer after $ms ms"
  fi
  tunnel stop kv --wait disconnected --timeout 20 >/dev/null || fail "start $round: did not stop"
done
te_finish

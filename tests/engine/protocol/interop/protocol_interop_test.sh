#!/usr/bin/env bash
# The protocol core against wireguard-go inside a private network namespace:
# our side as initiator, then as a responder under load that makes the
# other side go through a cookie reply. Needs root; skips (77) otherwise.
set -euo pipefail
peer_tool=${1:?usage: protocol_interop_test.sh PROTOCOL_PEER}

if [ "$(id -u)" != 0 ]; then echo "SKIP: needs root"; exit 77; fi
for tool in ip wg wireguard-go; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
[ -c /dev/net/tun ] || { echo "SKIP: no /dev/net/tun"; exit 77; }

ns="kvproto$$"
work=$(mktemp -d /tmp/kvproto.XXXXXX)
wggo_pid=""
cleanup() {
  local rc=$?
  [ -n "$wggo_pid" ] && kill "$wggo_pid" 2>/dev/null
  # SIGTERM first: wireguard-go removes its socket under /var/run/wireguard.
  ip netns pids "$ns" 2>/dev/null | xargs -r kill -TERM 2>/dev/null
  for _ in $(seq 30); do [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break; sleep 0.1; done
  ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null
  ip netns del "$ns" 2>/dev/null
  if [ "$rc" != 0 ]; then echo "---- wireguard-go log"; tail -n 30 "$work/wggo.log" 2>/dev/null; fi
  rm -rf "$work"
  return "$rc"
}
trap cleanup EXIT

in_ns() { ip netns exec "$ns" "$@"; }

ip netns add "$ns"
in_ns ip link set lo up
in_ns env WG_PROCESS_FOREGROUND=1 LOG_LEVEL=verbose wireguard-go kvpwg0 >"$work/wggo.log" 2>&1 &
wggo_pid=$!
for _ in $(seq 1 50); do in_ns ip link show kvpwg0 >/dev/null 2>&1 && break; sleep 0.1; done

their_private=$(wg genkey)
their_public=$(echo "$their_private" | wg pubkey)
first_private=$(wg genkey)
second_private=$(wg genkey)
echo "$their_private" >"$work/their.key"
in_ns wg set kvpwg0 private-key "$work/their.key" listen-port 51820 \
  peer "$(echo "$first_private" | wg pubkey)" allowed-ips 10.9.0.2/32 \
  peer "$(echo "$second_private" | wg pubkey)" allowed-ips 10.9.0.3/32 endpoint 127.0.0.1:51999
in_ns ip addr add 10.9.0.1/24 dev kvpwg0
in_ns ip link set kvpwg0 up

echo "== our side initiates"
in_ns timeout 30 "$peer_tool" initiate "$first_private" "$their_public" 51820

echo "== our side responds under load"
in_ns timeout 40 "$peer_tool" respond "$second_private" "$their_public" 51999 &
responder=$!
sleep 0.3
# wireguard-go must accept the echo reply we seal, so ping succeeding
# proves both directions.
in_ns ping -c 1 -W 20 10.9.0.3 >/dev/null
wait "$responder"
in_ns wg show kvpwg0 latest-handshakes

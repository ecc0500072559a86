#!/usr/bin/env bash
# The bridge end to end: a wireguard-go server in one namespace, the tunnel
# service in another, and the bridge's test program (on a private keyring)
# in the service's namespace. Needs root; skips (77) otherwise.
set -euo pipefail
program=${1:?usage: bridge_e2e_test.sh PROGRAM TUNNELD EXTENSION_DIR KEYRING_WRAPPER}
tunneld=${2:?}
extension_dir=${3:?}
keyring_wrapper=${4:?}

if [ "$(id -u)" != 0 ]; then echo "SKIP: needs root"; exit 77; fi
for tool in ip wg wireguard-go dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
[ -c /dev/net/tun ] || { echo "SKIP: no /dev/net/tun"; exit 77; }

server_ns="kvbrsrv$$"
client_ns="kvbrcli$$"
work=$(mktemp -d /tmp/kvbridge.XXXXXX)
wggo_pid=""
tunneld_pid=""
cleanup() {
  local rc=$?
  if [ -n "$tunneld_pid" ]; then
    kill -TERM "$tunneld_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$tunneld_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$tunneld_pid" 2>/dev/null || true
  fi
  [ -n "$wggo_pid" ] && kill "$wggo_pid" 2>/dev/null
  for ns in "$client_ns" "$server_ns"; do
    # SIGTERM first: wireguard-go removes its socket under /var/run/wireguard.
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -TERM 2>/dev/null
    for _ in $(seq 30); do [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break; sleep 0.1; done
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null
    ip netns del "$ns" 2>/dev/null
  done
  if [ "$rc" != 0 ]; then
    echo "---- tunnel service log"; tail -n 40 "$work/tunneld.log" 2>/dev/null
    echo "---- wireguard-go log"; tail -n 20 "$work/wggo.log" 2>/dev/null
  fi
  rm -rf "$work"
  return "$rc"
}
trap cleanup EXIT

in_server() { ip netns exec "$server_ns" "$@"; }
in_client() { ip netns exec "$client_ns" "$@"; }

ip netns add "$server_ns"
ip netns add "$client_ns"
ip link add kvbrv0 netns "$server_ns" type veth peer name kvbrv1 netns "$client_ns"
in_server ip link set lo up
in_client ip link set lo up
in_server ip addr add 192.0.2.1/24 dev kvbrv0
in_client ip addr add 192.0.2.2/24 dev kvbrv1
in_server ip link set kvbrv0 up
in_client ip link set kvbrv1 up

in_server env WG_PROCESS_FOREGROUND=1 wireguard-go kvbrwg0 >"$work/wggo.log" 2>&1 &
wggo_pid=$!
for _ in $(seq 1 50); do in_server ip link show kvbrwg0 >/dev/null 2>&1 && break; sleep 0.1; done
server_private=$(wg genkey)
echo "$server_private" >"$work/server.key"
in_server wg set kvbrwg0 private-key "$work/server.key" listen-port 51820
in_server ip addr add 10.0.0.1/24 dev kvbrwg0
in_server ip -6 addr add fd00::1/120 dev kvbrwg0
in_server ip link set kvbrwg0 up

echo "nameserver 192.0.2.53" >"$work/resolv.conf"
in_client "$tunneld" --foreground --socket "$work/tunneld.sock" --state-dir "$work/state" \
  --extension-dir "$extension_dir" --dns resolv-conf --resolv-conf "$work/resolv.conf" \
  --interface-name "kvbrtun%d" >"$work/tunneld.log" 2>&1 &
tunneld_pid=$!
for _ in $(seq 1 50); do [ -S "$work/tunneld.sock" ] && break; sleep 0.1; done
[ -S "$work/tunneld.sock" ] || { echo "the tunnel service did not come up"; exit 1; }

in_client env KELVO_TUNNEL_SOCKET="$work/tunneld.sock" \
  KVBR_SERVER_NS="$server_ns" KVBR_SERVER_INTERFACE=kvbrwg0 \
  KVBR_SERVER_PUBLIC_KEY="$(echo "$server_private" | wg pubkey)" \
  KVBR_SERVER_ENDPOINT=192.0.2.1:51820 \
  timeout 150 "$keyring_wrapper" "$program"

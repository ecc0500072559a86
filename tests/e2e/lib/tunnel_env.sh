# A product tunnel in network namespaces, for end-to-end tests: the tunnel
# service and Burrowgate in a client namespace, an independent WireGuard
# server (wireguard-go) in a server namespace, joined by one veth uplink.
# Source from bash inside with-test-keyring.sh; te_cleanup runs on exit.
#
#   te_init BIN STORE_KEY_TOOL ACCESS_GROUP  skip (77) unless root with the tools; set traps
#   te_network                  the namespaces and the uplink kvua$$ (10.201.0.2 -> .1)
#   te_server                   wireguard-go on 192.0.2.1:51820 with 10.0.0.1 and fd00::1
#   te_service                  the tunnel service in the client namespace
#   te_save_tunnel NAME         store the device key and save tunnel NAME
#   in_cli / in_srv CMD...      run in a namespace; tunnel ARGS... runs kelvo-tunnel
#   te_extension_pids           the live Burrowgate processes of the client namespace
#   fail TEXT                   count a failure; te_finish prints the verdict
#
# Tunnel interfaces are named kvte%d; the server's endpoint is 192.0.2.1.

te_failures=0
te_service_pid=
te_server_pid=

te_init() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: needs root for network namespaces"
    exit 77
  fi
  local tool
  for tool in wireguard-go wg ip ping; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
  done
  te_bin=$1
  te_store_key=$2
  te_group=$3
  cli_ns=kvte-cli$$
  srv_ns=kvte-srv$$
  srv_if=kvtewg$$
  te_work=$(mktemp -d /tmp/kvte-XXXXXX)
  chmod 711 "$te_work"
  te_socket=$te_work/service.sock
  trap te_cleanup EXIT
  trap 'exit 130' INT TERM
}

te_cleanup() {
  local rc=$?
  [ -n "$te_service_pid" ] && kill "$te_service_pid" 2>/dev/null && sleep 1 && kill -9 "$te_service_pid" 2>/dev/null
  [ -n "$te_server_pid" ] && kill "$te_server_pid" 2>/dev/null
  # SIGTERM first: wireguard-go removes its socket under /var/run/wireguard.
  local ns
  for ns in "$cli_ns" "$srv_ns"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -TERM 2>/dev/null
    for _ in $(seq 30); do [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break; sleep 0.1; done
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null
  done
  ip netns del "$cli_ns" 2>/dev/null
  ip netns del "$srv_ns" 2>/dev/null
  rm -rf "/etc/netns/$cli_ns" "$te_work"
  return "$rc"
}

fail() { echo "FAIL: $*"; te_failures=$((te_failures + 1)); }
in_cli() { ip netns exec "$cli_ns" "$@"; }
in_srv() { ip netns exec "$srv_ns" "$@"; }
tunnel() { in_cli "$te_bin/kelvo-tunnel" --socket "$te_socket" "$@"; }
# Live Burrowgate processes of this test's client namespace only: other
# tunnels may run on the same machine.
te_extension_pids() {
  local pid
  for pid in $(ip netns pids "$cli_ns" 2>/dev/null); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Burrowgate ] && [ "$(awk '{print $3}' "/proc/$pid/stat")" != Z ] && echo "$pid"
  done
}

te_network() {
  ip netns add "$cli_ns" && ip netns add "$srv_ns" || exit 1
  ip link add kvua$$ netns "$cli_ns" type veth peer name kvub$$ netns "$srv_ns" || exit 1
  in_cli ip link set lo up
  in_srv ip link set lo up
  in_cli ip addr add 10.201.0.2/24 dev kvua$$
  in_srv ip addr add 10.201.0.1/24 dev kvub$$
  in_cli ip link set kvua$$ up
  in_srv ip link set kvub$$ up
  in_srv ip addr add 192.0.2.1/32 dev lo
  in_cli ip route add default via 10.201.0.1
  mkdir -p "/etc/netns/$cli_ns"
  printf 'nameserver 10.201.0.1\n' > "/etc/netns/$cli_ns/resolv.conf"
}

te_server() {
  te_server_key=$(wg genkey)
  te_server_pub=$(printf '%s' "$te_server_key" | wg pubkey)
  te_device_key=$(wg genkey)
  te_device_pub=$(printf '%s' "$te_device_key" | wg pubkey)
  in_srv env WG_PROCESS_FOREGROUND=1 wireguard-go "$srv_if" >"$te_work/server.log" 2>&1 &
  te_server_pid=$!
  for _ in $(seq 50); do in_srv ip link show "$srv_if" >/dev/null 2>&1 && break; sleep 0.1; done
  printf '%s' "$te_server_key" > "$te_work/server.key"
  in_srv wg set "$srv_if" private-key "$te_work/server.key" listen-port 51820 \
    peer "$te_device_pub" allowed-ips 10.0.0.2/32,fd00::2/128 || exit 1
  in_srv ip addr add 10.0.0.1/24 dev "$srv_if"
  in_srv ip -6 addr add fd00::1/120 dev "$srv_if" nodad
  in_srv ip link set "$srv_if" up
}

te_service() {
  in_cli "$te_bin/kelvo-tunneld" --foreground --socket "$te_socket" --state-dir "$te_work/state" \
    --extension-dir "$te_bin" --dns resolv-conf --resolv-conf "/etc/netns/$cli_ns/resolv.conf" \
    --interface-name kvte%d >"$te_work/service.log" 2>&1 &
  te_service_pid=$!
  for _ in $(seq 50); do [ -S "$te_socket" ] && break; sleep 0.1; done
}

te_save_tunnel() {
  "$te_store_key" "$te_device_key" "$te_group" || { echo "could not store the device key"; exit 1; }
  printf '{"endpointID":"kv-test","endpoint":"192.0.2.1:51820","serverPublicKey":"%s","address":"10.0.0.2/32","ipv6Address":"fd00::2/128","dns":["10.0.0.1"],"mtu":1380,"keepalive":25}' \
    "$te_server_pub" > "$te_work/payload.json"
  tunnel save "$1" --payload "$te_work/payload.json" || exit 1
}

te_finish() {
  if [ "$te_failures" -ne 0 ]; then
    echo "--- service log"; tail -n 60 "$te_work/service.log"
    exit 1
  fi
  echo "PASS"
}

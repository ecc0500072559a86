#!/bin/bash
# The README's "Use KelvoVPN with your own WireGuard server", command by
# command, against a wireguard-go server in a second network namespace:
# the device key goes to the server, a configuration file without a
# private key is imported, the tunnel starts, a ping crosses, it stops and
# nothing is left; then the same with a provider's file that carries the
# device's private key. Runs inside with-test-keyring.sh.
#
# usage: own_server_e2e.sh BIN_DIR
set -u
bin=${1:?usage: own_server_e2e.sh BIN_DIR}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/netns.sh"
kv_require_root

id=$$
cli_ns=kvosc$id
srv_ns=kvoss$id
srv_if=kvoswg$id
kv_ns_init "kvos$id"
kv_ns_pair "$cli_ns" "$srv_ns" || exit 1
socket=$KV_LOGDIR/service.sock
resolv=/etc/netns/$cli_ns/resolv.conf
failures=0
cleanup() {
  local rc=$?
  rm -rf "/etc/netns/$cli_ns"
  (exit "$rc")
  kv_cleanup
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
kelvo_tunnel() { kv_in "$cli_ns" "$bin/kelvo-tunnel" --socket "$socket" "$@"; }

# --- the WireGuard server, at 192.168.241.2 beside the client
kv_wg_keypair server_key server_pub
kv_wggo_start "$srv_ns" "$srv_if" || exit 1
printf '%s' "$server_key" >"$KV_LOGDIR/server.key"
kv_in "$srv_ns" wg set "$srv_if" private-key "$KV_LOGDIR/server.key" listen-port 51820 || exit 1
kv_tunnel_addresses "$srv_ns" "$srv_if" 10.0.0.1/24 fd00::1/120

# --- step 1: the service, as the package's unit starts it
mkdir -p "/etc/netns/$cli_ns"
printf 'nameserver 192.168.241.2\n' >"$resolv"
original_resolv=$(cat "$resolv")
chmod 711 "$KV_LOGDIR"
kv_spawn service "$cli_ns" "$bin/kelvo-tunneld" --foreground --socket "$socket" --state-dir "$KV_LOGDIR/state" \
  --extension-dir "$bin" --dns resolv-conf --resolv-conf "$resolv" --interface-name "kvos%d"
kv_wait_for "the service socket" 10 test -S "$socket" || exit 1

client_file() { # path [private key]
  {
    echo "[Interface]"
    [ -n "${2:-}" ] && echo "PrivateKey = $2"
    echo "Address = 10.0.0.2/32, fd00::2/128"
    echo "DNS = 10.0.0.1"
    echo
    echo "[Peer]"
    echo "PublicKey = $server_pub"
    echo "Endpoint = 192.168.241.2:51820"
    echo "AllowedIPs = 0.0.0.0/0, ::/0"
  } >"$1"
}

nothing_left() {
  kv_in "$cli_ns" ip link show kvos0 >/dev/null 2>&1 && fail "$1: the interface is still there"
  kv_in "$cli_ns" ip rule | grep -q 0x4b56 && fail "$1: a policy rule is left"
  kv_in "$cli_ns" ip route show table all | grep -q "dev kvos0" && fail "$1: a route is left"
  [ "$(cat "$resolv")" = "$original_resolv" ] || fail "$1: resolv.conf not restored"
  # Only this test's namespace: other runs on the machine may have theirs.
  local pid
  for pid in $(ip netns pids "$cli_ns"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Burrowgate ] && [ "$(awk '{print $3}' "/proc/$pid/stat")" != Z ] \
      && fail "$1: Burrowgate still runs"
  done
  return 0
}

# Step 5 of the README: start, use, stop.
run_tunnel() { # name
  kelvo_tunnel start "$1" --wait connected --timeout 30 >/dev/null || { fail "$1 did not connect"; kelvo_tunnel status "$1"; return; }
  kv_in "$cli_ns" ping -c 3 -i 0.3 -w 10 10.0.0.1 >/dev/null || fail "$1: no ping through the tunnel"
  kelvo_tunnel stop "$1" --wait disconnected --timeout 20 >/dev/null || fail "$1 did not stop"
  nothing_left "$1"
}

# --- step 3: the device key goes to the server; the file has no private key
device_pub=$(kelvo_tunnel key) || fail "kelvo-tunnel key"
kv_in "$srv_ns" wg set "$srv_if" peer "$device_pub" allowed-ips 10.0.0.2/32,fd00::2/128 || fail "the server took no key"
# --- step 4: import
client_file "$KV_LOGDIR/home.conf"
kelvo_tunnel import home "$KV_LOGDIR/home.conf" >"$KV_LOGDIR/import.out" || fail "import home"
grep -q "$device_pub" "$KV_LOGDIR/import.out" || fail "import did not name the device key"
run_tunnel home

# --- a provider's file: it carries the device's private key
provider_key=$(wg genkey)
provider_pub=$(printf '%s' "$provider_key" | wg pubkey)
kv_in "$srv_ns" wg set "$srv_if" peer "$device_pub" remove peer "$provider_pub" allowed-ips 10.0.0.2/32,fd00::2/128
client_file "$KV_LOGDIR/provider.conf" "$provider_key"
kelvo_tunnel import provider "$KV_LOGDIR/provider.conf" </dev/null >/dev/null 2>&1 && fail "the key was replaced without asking"
kelvo_tunnel import provider "$KV_LOGDIR/provider.conf" --replace-key >/dev/null || fail "import provider --replace-key"
[ "$(kelvo_tunnel key)" = "$provider_pub" ] || fail "the device key is not the provider file's"
run_tunnel provider

[ "$failures" -eq 0 ] || exit 1
echo "PASS"

#!/bin/bash
# End to end: the tunnel service starts Burrowgate for a saved configuration
# and Burrowgate brings up a WireGuard tunnel to an independent WireGuard
# server (wireguard-go) in a second network namespace. Runs inside
# with-test-keyring.sh, so a keyring of its own holds the device key.
#
# usage: burrowgate_tunnel.sh BIN_DIR STORE_KEY_TOOL ACCESS_GROUP
set -u

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root for network namespaces"
  exit 77
fi
for tool in wireguard-go wg ip ping; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done

bin=$1
store_key=$2
group=$3
cli_ns=kvnx-cli$$
srv_ns=kvnx-srv$$
srv_if=kvnxwg$$
work=$(mktemp -d /tmp/kvnx-XXXXXX)
chmod 711 "$work"
socket=$work/service.sock
service_pid=
server_pid=
failures=0

cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && sleep 1 && kill -9 "$service_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  # SIGTERM first: wireguard-go removes its socket under /var/run/wireguard.
  for ns in "$cli_ns" "$srv_ns"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -TERM 2>/dev/null
    for _ in $(seq 30); do [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break; sleep 0.1; done
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null
  done
  ip netns del "$cli_ns" 2>/dev/null
  ip netns del "$srv_ns" 2>/dev/null
  rm -rf "/etc/netns/$cli_ns" "$work"
}
trap cleanup EXIT INT TERM

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
in_cli() { ip netns exec "$cli_ns" "$@"; }
in_srv() { ip netns exec "$srv_ns" "$@"; }
tunnel() { in_cli "$bin/kelvo-tunnel" --socket "$socket" "$@"; }
# Burrowgate processes of this test only: other runs on the machine have theirs.
burrowgate_pids() {
  local pid
  for pid in $(ip netns pids "$cli_ns" 2>/dev/null); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Burrowgate ] && [ "$(awk '{print $3}' "/proc/$pid/stat")" != Z ] && echo "$pid"
  done
}

# --- two namespaces: the server's endpoint is reachable only through the
# client's default route, so the tunnel's own packets must bypass the tunnel.
ip netns add "$cli_ns" && ip netns add "$srv_ns" || exit 1
ip link add kvva$$ netns "$cli_ns" type veth peer name kvvb$$ netns "$srv_ns" || exit 1
in_cli ip link set lo up
in_srv ip link set lo up
in_cli ip addr add 10.200.0.2/24 dev kvva$$
in_srv ip addr add 10.200.0.1/24 dev kvvb$$
in_cli ip link set kvva$$ up
in_srv ip link set kvvb$$ up
in_srv ip addr add 192.0.2.1/32 dev lo
in_cli ip route add default via 10.200.0.1
mkdir -p "/etc/netns/$cli_ns"
printf 'nameserver 10.200.0.1\n' > "/etc/netns/$cli_ns/resolv.conf"
original_resolv=$(cat "/etc/netns/$cli_ns/resolv.conf")

# --- the WireGuard server
server_key=$(wg genkey)
server_pub=$(printf '%s' "$server_key" | wg pubkey)
device_key=$(wg genkey)
device_pub=$(printf '%s' "$device_key" | wg pubkey)
in_srv env WG_PROCESS_FOREGROUND=1 wireguard-go "$srv_if" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do in_srv ip link show "$srv_if" >/dev/null 2>&1 && break; sleep 0.1; done
printf '%s' "$server_key" > "$work/server.key"
in_srv wg set "$srv_if" private-key "$work/server.key" listen-port 51820 \
  peer "$device_pub" allowed-ips 10.0.0.2/32,fd00::2/128 || exit 1
in_srv ip addr add 10.0.0.1/24 dev "$srv_if"
in_srv ip -6 addr add fd00::1/120 dev "$srv_if" nodad
in_srv ip link set "$srv_if" up

"$store_key" "$device_key" "$group" || { echo "could not store the device key"; exit 1; }

# --- the tunnel service, in the client namespace
in_cli "$bin/kelvo-tunneld" --foreground --socket "$socket" --state-dir "$work/state" \
  --extension-dir "$bin" --dns resolv-conf --resolv-conf "/etc/netns/$cli_ns/resolv.conf" \
  --interface-name kvnx%d >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done

payload() { # endpoint address mtu
  printf '{"endpointID":"kv-test","endpoint":"%s","serverPublicKey":"%s","address":"%s","ipv6Address":"fd00::2/128","dns":["10.0.0.1"],"mtu":%s,"keepalive":25}' \
    "$1" "$server_pub" "$2" "$3" > "$work/payload.json"
}

expect_nothing_left() {
  in_cli ip link show kvnx0 >/dev/null 2>&1 && fail "$1: the interface is still there"
  in_cli ip rule | grep -q 0x4b56 && fail "$1: an IPv4 rule is left"
  in_cli ip -6 rule | grep -q 0x4b56 && fail "$1: an IPv6 rule is left"
  in_cli ip route show table all | grep -q "dev kvnx0" && fail "$1: a route is left"
  [ "$(cat "/etc/netns/$cli_ns/resolv.conf")" = "$original_resolv" ] || fail "$1: resolv.conf not restored"
  [ -n "$(burrowgate_pids)" ] && fail "$1: Burrowgate still runs"
}

connect_and_check() {
  tunnel start kv --wait connected --timeout 30 >/dev/null || { fail "did not connect"; tunnel status kv; return 1; }
  # The handshake query: {"handshake_at": n} with n within 180 s of now.
  reply=
  for _ in $(seq 40); do
    reply=$(tunnel handshake kv)
    case "$reply" in *handshake_at*) break ;; esac
    sleep 0.5
  done
  at=$(printf '%s' "$reply" | sed -n 's/^{"handshake_at":\([0-9]*\)}$/\1/p')
  now=$(($(date +%s) * 1000))
  if [ -z "$at" ]; then fail "no handshake reported: $reply"
  elif [ $((now - at)) -gt 180000 ] || [ $((at - now)) -gt 180000 ]; then fail "handshake $at too far from $now"
  fi
  in_cli ping -c 3 -i 0.3 -w 10 10.0.0.1 >/dev/null || fail "no IPv4 ping through the tunnel"
  in_cli ping -6 -c 3 -i 0.3 -w 10 fd00::1 >/dev/null || fail "no IPv6 ping through the tunnel"
  # The device offers segmentation offload (IFF_VNET_HDR), and bulk TCP
  # crosses it both ways: super-packets are split on the way out and
  # segments joined on the way in.
  flags=$(in_cli cat /sys/class/net/kvnx0/tun_flags)
  [ $((flags & 0x4000)) -ne 0 ] || fail "TUN device without offloads: flags $flags"
  if command -v iperf3 >/dev/null; then
    for direction in "" -R; do
      in_srv timeout 20 iperf3 -s -1 -B 10.0.0.1 >/dev/null 2>&1 &
      for _ in $(seq 20); do in_srv ss -ltn | grep -q ':5201 ' && break; sleep 0.1; done
      in_cli timeout 15 iperf3 -c 10.0.0.1 -t 1 $direction >/dev/null || fail "no TCP transfer through the tunnel ($direction)"
      wait $!
    done
  fi

  addresses=$(in_cli ip -o addr show dev kvnx0)
  echo "$addresses" | grep -q 'inet 10.0.0.2/32' || fail "IPv4 address: $addresses"
  echo "$addresses" | grep -q 'inet6 fd00::2/120' || fail "IPv6 address: $addresses"
  in_cli ip -o link show kvnx0 | grep -q 'mtu 1380' || fail "MTU"
  routes4=$(in_cli ip -4 route show table all dev kvnx0)
  echo "$routes4" | grep -q '^10.0.0.2 ' || fail "IPv4 host route: $routes4"
  echo "$routes4" | grep -q '^default ' || fail "IPv4 default route: $routes4"
  routes6=$(in_cli ip -6 route show table all dev kvnx0)
  echo "$routes6" | grep -q '^fd00::2 ' || fail "IPv6 host route: $routes6"
  echo "$routes6" | grep -q '^default ' || fail "IPv6 default route: $routes6"
  grep -q '^nameserver 10.0.0.1$' "/etc/netns/$cli_ns/resolv.conf" || fail "DNS not applied"

  for message in "" 00 0100; do
    [ "$(tunnel message kv $message)" = "(no data)" ] || fail "message '$message' got data"
  done
}

# --- a working tunnel, stopped
payload 192.0.2.1:51820 10.0.0.2/32 1380
tunnel save kv --payload "$work/payload.json" || fail "save"
connect_and_check
tunnel stop kv --wait disconnected --timeout 20 >/dev/null || fail "did not stop"
expect_nothing_left "after stop"

# --- the same, ended by killing the extension
connect_and_check
burrowgate_pids | xargs -r kill -9 2>/dev/null
tunnel status kv --wait disconnected --timeout 20 >/dev/null || fail "no disconnect after the kill"
expect_nothing_left "after SIGKILL"

# --- start failures
expect_start_error() { # what expected-error-prefix
  tunnel start kv >/dev/null
  out=$(tunnel status kv --wait disconnected --timeout 20)
  echo "$out" | grep -q "^last error: $2" || fail "$1: $out"
  expect_nothing_left "$1"
}
tunnel save kv --no-payload && expect_start_error "no payload" "com.ardentis.kelvovpn 1 "
tunnel save kv --payload "$work/payload.json" --payload-as-text && expect_start_error "text payload" "com.ardentis.kelvovpn 1 "
payload 192.0.2.1:51820 10.0.0.2/32 1500
tunnel save kv --payload "$work/payload.json" && expect_start_error "mtu 1500" "com.ardentis.kelvovpn 1 "
payload 192.0.2.1:51820 10.0.0.2//32 1380
tunnel save kv --payload "$work/payload.json" && expect_start_error "doubled slash" "com.ardentis.kelvovpn 1 "
payload no-such-host.invalid:51820 10.0.0.2/32 1380
tunnel save kv --payload "$work/payload.json" && expect_start_error "unresolvable host" "kelvo.tunnel-adapter 2 "
"$store_key" "$(head -c 31 /dev/urandom | base64)" "$group"
payload 192.0.2.1:51820 10.0.0.2/32 1380
tunnel save kv --payload "$work/payload.json" && expect_start_error "31-byte key" "com.ardentis.kelvovpn 1 "

if [ "$failures" -ne 0 ]; then
  echo "--- service log"; cat "$work/service.log"
  exit 1
fi
echo "PASS"

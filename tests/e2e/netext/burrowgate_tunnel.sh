#!/bin/bash
# End to end: the tunnel service starts Burrowgate for a saved configuration
# and Burrowgate brings up a WireGuard tunnel to an independent WireGuard
# server (wireguard-go) in a second network namespace. Runs inside
# with-test-keyring.sh, so a keyring of its own holds the device key.
#
# usage: burrowgate_tunnel.sh BIN_DIR STORE_KEY_TOOL ACCESS_GROUP
set -u
. "$(dirname "$0")/../lib/tunnel_env.sh"
te_init "$@"
bin=$te_bin
work=$te_work

# The server's endpoint is reachable only through the client's default
# route, so the tunnel's own packets must bypass the tunnel.
te_network
original_resolv=$(cat "/etc/netns/$cli_ns/resolv.conf")
te_server
server_pub=$te_server_pub
"$te_store_key" "$te_device_key" "$te_group" || { echo "could not store the device key"; exit 1; }
te_service

payload() { # endpoint address mtu
  printf '{"endpointID":"kv-test","endpoint":"%s","serverPublicKey":"%s","address":"%s","ipv6Address":"fd00::2/128","dns":["10.0.0.1"],"mtu":%s,"keepalive":25}' \
    "$1" "$server_pub" "$2" "$3" > "$work/payload.json"
}

expect_nothing_left() {
  in_cli ip link show kvte0 >/dev/null 2>&1 && fail "$1: the interface is still there"
  in_cli ip rule | grep -q 0x4b56 && fail "$1: an IPv4 rule is left"
  in_cli ip -6 rule | grep -q 0x4b56 && fail "$1: an IPv6 rule is left"
  in_cli ip route show table all | grep -q "dev kvte0" && fail "$1: a route is left"
  [ "$(cat "/etc/netns/$cli_ns/resolv.conf")" = "$original_resolv" ] || fail "$1: resolv.conf not restored"
  [ -n "$(te_extension_pids)" ] && fail "$1: Burrowgate still runs"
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
  flags=$(in_cli cat /sys/class/net/kvte0/tun_flags)
  [ $((flags & 0x4000)) -ne 0 ] || fail "TUN device without offloads: flags $flags"
  if command -v iperf3 >/dev/null; then
    for direction in "" -R; do
      in_srv timeout 20 iperf3 -s -1 -B 10.0.0.1 >/dev/null 2>&1 &
      for _ in $(seq 20); do in_srv ss -ltn | grep -q ':5201 ' && break; sleep 0.1; done
      in_cli timeout 15 iperf3 -c 10.0.0.1 -t 1 $direction >/dev/null || fail "no TCP transfer through the tunnel ($direction)"
      wait $!
    done
  fi

  addresses=$(in_cli ip -o addr show dev kvte0)
  echo "$addresses" | grep -q 'inet 10.0.0.2/32' || fail "IPv4 address: $addresses"
  echo "$addresses" | grep -q 'inet6 fd00::2/120' || fail "IPv6 address: $addresses"
  in_cli ip -o link show kvte0 | grep -q 'mtu 1380' || fail "MTU"
  routes4=$(in_cli ip -4 route show table all dev kvte0)
  echo "$routes4" | grep -q '^10.0.0.2 ' || fail "IPv4 host route: $routes4"
  echo "$routes4" | grep -q '^default ' || fail "IPv4 default route: $routes4"
  routes6=$(in_cli ip -6 route show table all dev kvte0)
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
te_extension_pids | xargs -r kill -9 2>/dev/null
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
"$te_store_key" "$(head -c 31 /dev/urandom | base64)" "$te_group"
payload 192.0.2.1:51820 10.0.0.2/32 1380
tunnel save kv --payload "$work/payload.json" && expect_start_error "31-byte key" "com.ardentis.kelvovpn 1 "

te_finish

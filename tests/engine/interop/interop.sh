#!/usr/bin/env bash
# Interoperation of kelvo-wg with wireguard-go, each in its own network
# namespace, joined by a veth pair:
#   tunnel 1: we initiate over an IPv4 endpoint; pings both ways for IPv4
#             and IPv6 inside the tunnel; a TCP transfer; `wg show` on our
#             socket; then the peer moves to a new source port and we
#             follow it.
#   tunnel 2: wireguard-go initiates over an IPv6 endpoint; we respond.
set -uo pipefail
runner=${1:?usage: interop.sh PATH_TO_KELVO_WG}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../e2e/lib/netns.sh"
kv_require_root
command -v iperf3 >/dev/null || { echo "SKIP: iperf3 missing"; exit 77; }

id=$$
A=kvdeva$id
B=kvdevb$id
ours1=kvdo1$id
peer1=kvdp1$id
ours2=kvdo2$id
peer2=kvdp2$id
kv_ns_init "kvdev$id"
kv_ns_pair "$A" "$B" || exit 1

fail() {
  echo "FAIL: $*"
  exit 1
}

start_ours() {
  kv_spawn "kelvo-wg-$2" "$1" "$runner" -f "$2"
  kv_wait_for "kelvo-wg socket for $2" 10 test -S "/var/run/wireguard/$2.sock" || exit 1
}

keyfile() {
  printf '%s' "$2" >"$KV_LOGDIR/$1.key"
  echo "$KV_LOGDIR/$1.key"
}

kv_wg_keypair OUR1_PRIV OUR1_PUB
kv_wg_keypair PEER1_PRIV PEER1_PUB
kv_wg_keypair OUR2_PRIV OUR2_PUB
kv_wg_keypair PEER2_PRIV PEER2_PUB

# ---- tunnel 1: we initiate over IPv4 ----
start_ours "$A" "$ours1"
kv_wggo_start "$B" "$peer1" || exit 1
kv_in "$A" wg set "$ours1" private-key "$(keyfile o1 "$OUR1_PRIV")" listen-port 51001 \
  peer "$PEER1_PUB" endpoint 192.168.241.2:51002 allowed-ips 10.11.0.2/32,fd11::2/128 || fail "wg set on our engine"
kv_in "$B" wg set "$peer1" private-key "$(keyfile p1 "$PEER1_PRIV")" listen-port 51002 \
  peer "$OUR1_PUB" allowed-ips 10.11.0.1/32,fd11::1/128 || fail "wg set on wireguard-go"
kv_tunnel_addresses "$A" "$ours1" 10.11.0.1/24 fd11::1/64
kv_tunnel_addresses "$B" "$peer1" 10.11.0.2/24 fd11::2/64

kv_in "$A" ping -c 3 -i 0.2 -W 3 10.11.0.2 >/dev/null || fail "IPv4 ping from our engine"
kv_in "$B" ping -c 3 -i 0.2 -W 3 10.11.0.1 >/dev/null || fail "IPv4 ping to our engine"
kv_in "$A" ping -6 -c 3 -i 0.2 -W 3 fd11::2 >/dev/null || fail "IPv6 ping from our engine"
kv_in "$B" ping -6 -c 3 -i 0.2 -W 3 fd11::1 >/dev/null || fail "IPv6 ping to our engine"

show=$(kv_in "$A" wg show "$ours1") || fail "wg show on our engine"
grep -q "latest handshake" <<<"$show" || fail "wg show lacks the handshake: $show"
grep -q "endpoint: 192.168.241.2:51002" <<<"$show" || fail "wg show lacks the endpoint: $show"
dump=$(kv_in "$A" wg show "$ours1" dump) || fail "wg show dump"
grep -q "$PEER1_PUB" <<<"$dump" || fail "dump lacks the peer"

kv_spawn iperf3-server "$B" iperf3 -s -1 -B 10.11.0.2
kv_wait_for "iperf3 server" 5 kv_in "$B" bash -c "ss -ltn | grep -q ':5201 '" || exit 1
kv_in "$A" timeout 20 iperf3 -c 10.11.0.2 -t 2 -J >"$KV_LOGDIR/iperf.json" || fail "TCP transfer"
bits=$(grep -m1 '"bits_per_second"' "$KV_LOGDIR/iperf.json" | tr -dc '0-9.')
echo "TCP transfer through the tunnel: ${bits%.*} bit/s"

# The peer moves: it rebinds to a new port, speaks from there, and our
# engine must answer there.
kv_in "$B" wg set "$peer1" listen-port 51003 || fail "moving wireguard-go"
kv_in "$B" ping -c 3 -i 0.3 -W 3 10.11.0.1 >/dev/null || fail "ping after the peer moved"
grep -q "192.168.241.2:51003" <<<"$(kv_in "$A" wg show "$ours1" endpoints)" || fail "endpoint did not follow the peer"
kv_in "$A" ping -c 2 -i 0.2 -W 3 10.11.0.2 >/dev/null || fail "ping to the moved peer"

# ---- tunnel 2: wireguard-go initiates over IPv6; we respond ----
start_ours "$A" "$ours2"
kv_wggo_start "$B" "$peer2" || exit 1
kv_in "$A" wg set "$ours2" private-key "$(keyfile o2 "$OUR2_PRIV")" listen-port 52001 \
  peer "$PEER2_PUB" allowed-ips 10.12.0.2/32,fd12::2/128 || fail "wg set on our engine (2)"
kv_in "$B" wg set "$peer2" private-key "$(keyfile p2 "$PEER2_PRIV")" listen-port 52002 \
  peer "$OUR2_PUB" endpoint "[fd00:241::1]:52001" allowed-ips 10.12.0.1/32,fd12::1/128 || fail "wg set on wireguard-go (2)"
kv_tunnel_addresses "$A" "$ours2" 10.12.0.1/24 fd12::1/64
kv_tunnel_addresses "$B" "$peer2" 10.12.0.2/24 fd12::2/64

kv_in "$B" ping -c 3 -i 0.2 -W 3 10.12.0.1 >/dev/null || fail "IPv4 ping to our responding engine"
kv_in "$A" ping -6 -c 3 -i 0.2 -W 3 fd12::2 >/dev/null || fail "IPv6 ping from our responding engine"
grep -q "\[fd00:241::2\]:52002" <<<"$(kv_in "$A" wg show "$ours2" endpoints)" || fail "IPv6 endpoint not learnt"

# A clean stop removes the socket and the interface.
kill -TERM "${KV_PIDS[0]}"
kv_wait_for "socket removal" 10 bash -c "! test -e /var/run/wireguard/$ours1.sock" || exit 1
kv_wait_for "interface removal" 10 bash -c "! ip -n $A link show $ours1" || exit 1
echo "PASS"

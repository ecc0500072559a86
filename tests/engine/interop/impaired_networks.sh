#!/usr/bin/env bash
# Our engine against wireguard-go on bad networks. A client namespace runs
# two tunnels to one wireguard-go server: one from kelvo-wg, one from
# wireguard-go as the yardstick. Their packets pass a relay of the test's
# own in the server's namespace, which delays, reorders and duplicates;
# nftables drops. For each profile and each client, in both directions:
# a TCP transfer completes, and no ping is answered twice (nor, where
# nothing is lost, left unanswered). Prints the throughput of both. Last,
# with every packet lost, the handshake is retried on the protocol's timer.
#
# usage: impaired_networks.sh PATH_TO_KELVO_WG PATH_TO_IMPAIRING_RELAY
set -uo pipefail
runner=${1:?usage: impaired_networks.sh KELVO_WG IMPAIRING_RELAY}
relay=${2:?usage: impaired_networks.sh KELVO_WG IMPAIRING_RELAY}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../e2e/lib/netns.sh"
kv_require_root
for tool in iperf3 nft; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done

id=$$
A=kvimpa$id
B=kvimpb$id
ours=kvio$id
yard=kviy$id
server=kvis$id
kv_ns_init "kvimp$id"
kv_ns_pair "$A" "$B" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
keyfile() { printf '%s' "$2" >"$KV_LOGDIR/$1.key"; echo "$KV_LOGDIR/$1.key"; }

kv_wg_keypair OURS_PRIV OURS_PUB
kv_wg_keypair YARD_PRIV YARD_PUB
kv_wg_keypair SERVER_PRIV SERVER_PUB

# The server listens on 51820; clients reach it only through the relay on 51900.
kv_wggo_start "$B" "$server" || exit 1
kv_in "$B" wg set "$server" private-key "$(keyfile s "$SERVER_PRIV")" listen-port 51820 \
  peer "$OURS_PUB" allowed-ips 10.31.0.1/32 peer "$YARD_PUB" allowed-ips 10.32.0.1/32 || exit 1
ip -n "$B" addr add 10.31.0.2/24 dev "$server"
ip -n "$B" addr add 10.32.0.2/24 dev "$server"
ip -n "$B" link set "$server" up

kv_spawn kelvo-wg "$A" "$runner" "$ours"
kv_wait_for "kelvo-wg socket" 10 test -S "/var/run/wireguard/$ours.sock" || exit 1
kv_wggo_start "$A" "$yard" || exit 1
for client in ours yard; do
  name=${!client}
  priv_var=${client^^}_PRIV
  net=$([ "$client" = ours ] && echo 31 || echo 32)
  kv_in "$A" wg set "$name" private-key "$(keyfile "$client" "${!priv_var}")" \
    peer "$SERVER_PUB" endpoint 192.168.241.2:51900 allowed-ips "10.$net.0.2/32" || exit 1
  ip -n "$A" addr add "10.$net.0.1/24" dev "$name"
  ip -n "$A" link set "$name" up
done
kv_spawn iperf3 "$B" iperf3 -s
kv_wait_for "iperf3 server" 5 kv_in "$B" bash -c "ss -ltn | grep -q ':5201 '" || exit 1

relay_pid=
set_profile() { # nft-loss-percent relay-options...
  local loss=$1
  shift
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null && wait "$relay_pid" 2>/dev/null
  ip netns exec "$B" "$relay" 51900 127.0.0.1:51820 "$@" >>"$KV_LOGDIR/relay.log" 2>&1 &
  relay_pid=$!
  KV_PIDS+=("$relay_pid")
  kv_in "$B" nft delete table inet kvimp 2>/dev/null
  if [ "$loss" -gt 0 ]; then
    local which="numgen random mod 100 lt $loss"
    [ "$loss" -ge 100 ] && which=""
    kv_in "$B" nft -f - <<RULES || fail "nft rules"
table inet kvimp {
  chain in { type filter hook input priority 0; udp dport 51900 $which drop; }
  chain out { type filter hook output priority 0; udp sport 51900 $which drop; }
}
RULES
  fi
  sleep 0.2
}

# Mbit/s of a 4 MB TCP transfer, or "-" when it did not complete.
transfer() { # client-address server-address [-R]
  local out
  out=$(kv_in "$A" timeout 60 iperf3 -c "$2" -B "$1" -n 4M -f m ${3:-} 2>&1) || { echo "-"; return; }
  echo "$out" | awk '/receiver/ { for (i = 1; i <= NF; i++) if ($i == "Mbits/sec") print $(i - 1) }' | tail -n 1
}

printf '%-26s %-16s %10s %10s %s\n' profile client "up Mbit/s" "down" pings
run_profile() { # label loss-percent relay-options...
  local label=$1 loss=$2
  shift 2
  set_profile "$loss" "$@"
  local client net up down out sent got dups
  for client in ours yard; do
    net=$([ "$client" = ours ] && echo 31 || echo 32)
    # A handshake first: under loss it may take the retries.
    kv_wait_for "$label: $client handshake" 40 kv_in "$A" ping -c 1 -W 1 "10.$net.0.2" || fail "$label: $client no handshake"
    out=$(kv_in "$A" ping -n -c 40 -i 0.05 -W 3 "10.$net.0.2" 2>&1)
    sent=$(echo "$out" | sed -n 's/^\([0-9]*\) packets transmitted.*/\1/p')
    got=$(echo "$out" | sed -n 's/.* \([0-9]*\) received.*/\1/p')
    dups=$(echo "$out" | grep -c 'DUP!')
    [ "$dups" -eq 0 ] || fail "$label: $client answered $dups pings twice"
    [ "$loss" -gt 0 ] || [ "${got:-0}" = "${sent:-x}" ] || fail "$label: $client answered ${got:-0} of ${sent:-?} pings"
    up=$(transfer "10.$net.0.1" "10.$net.0.2")
    down=$(transfer "10.$net.0.1" "10.$net.0.2" -R)
    [ "$up" != "-" ] && [ -n "$up" ] || fail "$label: $client TCP transfer up did not complete"
    [ "$down" != "-" ] && [ -n "$down" ] || fail "$label: $client TCP transfer down did not complete"
    printf '%-26s %-16s %10s %10s %s\n' "$label" "$([ "$client" = ours ] && echo kelvo-wg || echo wireguard-go)" \
      "${up:--}" "${down:--}" "${got:-0}/${sent:-0}, $dups twice"
  done
}

run_profile "clean" 0
run_profile "10% loss" 10
run_profile "25% reorder, 5 ms" 0 --delay 5 --reorder 25
run_profile "10% duplication" 0 --duplicate 10
run_profile "100 ms delay, 20 ms jitter" 0 --delay 100 --jitter 20

# Handshake retries when everything is lost: a fresh peer (so no session)
# sends its first initiation at the first packet, then one every 5 s and a
# fraction; counted on the client's way out, sampled between the retries.
kv_in "$A" nft -f - <<'RULES' || fail "nft rules"
table inet kvhs {
  chain out { type filter hook output priority 0; udp dport 51900 @th,64,8 1 counter; }
}
RULES
initiations() { kv_in "$A" nft list table inet kvhs | awk '/counter packets/ { print $(NF - 2) }'; }
set_profile 100
for client in ours yard; do
  name=${!client}
  net=$([ "$client" = ours ] && echo 31 || echo 32)
  kv_in "$A" wg set "$name" peer "$SERVER_PUB" remove
  kv_in "$A" wg set "$name" peer "$SERVER_PUB" endpoint 192.168.241.2:51900 allowed-ips "10.$net.0.2/32"
  before=$(initiations)
  kv_in "$A" ping -c 1 -W 1 "10.$net.0.2" >/dev/null 2>&1
  seen=""
  for at in 1.5 5 5; do
    sleep "$at"
    seen="$seen $(( $(initiations) - before ))"
  done
  label=$([ "$client" = ours ] && echo kelvo-wg || echo wireguard-go)
  echo "handshake initiations under total loss at 2.5, 7.5, 12.5 s, $label:$seen"
  [ "$client" = yard ] || [ "$seen" = " 1 2 3" ] || fail "$label retried its handshake off the protocol's timer:$seen"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"

#!/usr/bin/env bash
# kelvo-wg as the userspace implementation of wg-quick, and on its own, each
# time against wireguard-go in a second network namespace:
#   1. options: --help/-h answer without creating anything; unknown options
#      and bad names are usage errors (exit 2); start-up errors exit non-zero
#      with a message and leave no socket.
#   2. wg-quick up/down with WG_QUICK_USERSPACE_IMPLEMENTATION=kelvo-wg: the
#      file's addresses, MTU and routes are applied, a ping crosses, and down
#      leaves no process, interface or socket behind.
#   3. in the foreground (-f, and WG_PROCESS_FOREGROUND=1): configured with
#      wg and ip, a ping crosses; it ends cleanly on SIGTERM, on SIGINT, on the
#      removal of its socket and on the deletion of its interface.
set -uo pipefail
runner=${1:?usage: wg_quick_test.sh PATH_TO_KELVO_WG}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../e2e/lib/netns.sh"
kv_require_root
command -v wg-quick >/dev/null || { echo "SKIP: wg-quick missing"; exit 77; }

id=$$
A=kvwqa$id
B=kvwqb$id
ours=wqk$id
peer=wqp$id
sockets=/var/run/wireguard
kv_ns_init "kvwq$id"
kv_ns_pair "$A" "$B" || exit 1

fail() {
  echo "FAIL: $*"
  exit 1
}

# wg-quick's own run of our runner is not a child of this script: end it
# here too if the test fails half-way.
ours_pid=""
cleanup_ours() {
  local rc=$?
  [ -n "$ours_pid" ] && kill -TERM "$ours_pid" 2>/dev/null
  (exit "$rc")
  kv_cleanup
}
trap cleanup_ours EXIT

# Whether PID is gone (or only a zombie no one has reaped yet).
ended() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}

nothing_left() {
  local name="$1" pid="$2"
  kv_wait_for "$name process to end" 10 ended "$pid" || fail "$name: process $pid still runs"
  kv_wait_for "$name interface removal" 10 bash -c "! ip -n $A link show $name" || fail "$name: interface left"
  [ -e "$sockets/$name.sock" ] && fail "$name: socket left"
  return 0
}

# ---- 1. options and start-up errors ----
for flag in --help -h; do
  out=$(kv_in "$A" "$runner" "$flag") || fail "$flag did not exit 0"
  grep -q "^usage: kelvo-wg" <<<"$out" || fail "$flag printed no usage"
done
kv_in "$A" "$runner" --bogus wgx 2>/dev/null
[ $? = 2 ] || fail "an unknown option is not a usage error"
kv_in "$A" "$runner" "bad/name" 2>/dev/null
[ $? = 2 ] || fail "a name with a slash is not a usage error"
[ "$(ip -n "$A" -o link show | wc -l)" = 2 ] || fail "option handling created an interface"
[ -e "$sockets/--help.sock" ] || [ -e "$sockets/-h.sock" ] && fail "option handling created a socket"
# veth0 exists and is no TUN: the runner must say so and exit, in the
# background mode as well as in the foreground.
for mode in "" -f; do
  err=$(timeout 10 ip netns exec "$A" "$runner" $mode veth0 2>&1 >/dev/null)
  rc=$?
  [ "$rc" != 0 ] && [ "$rc" != 124 ] || fail "a start-up error ${mode:+($mode) }did not exit non-zero (rc $rc)"
  grep -q "veth0" <<<"$err" || fail "a start-up error ${mode:+($mode) }was not reported: $err"
  [ -e "$sockets/veth0.sock" ] && fail "a failed start left a socket"
done

# ---- the peer: wireguard-go in B ----
kv_wg_keypair OUR_PRIV OUR_PUB
kv_wg_keypair PEER_PRIV PEER_PUB
printf '%s' "$PEER_PRIV" >"$KV_LOGDIR/peer.key"
kv_wggo_start "$B" "$peer" || exit 1
kv_in "$B" wg set "$peer" private-key "$KV_LOGDIR/peer.key" listen-port 51820 \
  peer "$OUR_PUB" allowed-ips 10.50.0.2/32,fd50::2/128 || fail "wg set on wireguard-go"
kv_tunnel_addresses "$B" "$peer" 10.50.0.1/24 fd50::1/64

# ---- 2. wg-quick up and down ----
conf="$KV_LOGDIR/$ours.conf"
cat >"$conf" <<CONF
[Interface]
PrivateKey = $OUR_PRIV
Address = 10.50.0.2/32, fd50::2/128
MTU = 1360

[Peer]
PublicKey = $PEER_PUB
Endpoint = 192.168.241.2:51820
AllowedIPs = 10.50.0.0/24, 10.60.0.0/16, fd50::/64
PersistentKeepalive = 25
CONF
chmod 600 "$conf"

timeout 30 ip netns exec "$A" env WG_QUICK_USERSPACE_IMPLEMENTATION="$runner" \
  wg-quick up "$conf" >"$KV_LOGDIR/wg-quick-up.log" 2>&1 || { cat "$KV_LOGDIR/wg-quick-up.log"; fail "wg-quick up"; }
ours_pid=$(pgrep -f -- "kelvo-wg $ours\$" | head -n1)
[ -n "$ours_pid" ] || fail "no kelvo-wg process after wg-quick up"
[ -S "$sockets/$ours.sock" ] || fail "no socket after wg-quick up"
# Listings are read whole before matching: under pipefail a `grep -q` that
# stops reading early kills the lister with SIGPIPE and fails the check.
addresses=$(ip -n "$A" -o addr show dev "$ours")
for family in "inet 10.50.0.2/32" "inet6 fd50::2/128"; do
  grep -q "$family" <<<"$addresses" || fail "address not applied: $family in $addresses"
done
grep -q "mtu 1360" <<<"$(ip -n "$A" link show dev "$ours")" || fail "MTU not applied"
grep -q "^10.60.0.0/16" <<<"$(ip -n "$A" route show dev "$ours")" || fail "route 10.60.0.0/16 not applied"
grep -q "^fd50::/64" <<<"$(ip -n "$A" -6 route show dev "$ours")" || fail "route fd50::/64 not applied"
kv_in "$A" ping -c 3 -i 0.2 -W 3 10.50.0.1 >/dev/null || fail "IPv4 ping through the wg-quick tunnel"
kv_in "$A" ping -6 -c 2 -i 0.2 -W 3 fd50::1 >/dev/null || fail "IPv6 ping through the wg-quick tunnel"
grep -q "$PEER_PUB" <<<"$(kv_in "$A" wg show "$ours" latest-handshakes)" || fail "wg show through our socket"

timeout 30 ip netns exec "$A" wg-quick down "$conf" >"$KV_LOGDIR/wg-quick-down.log" 2>&1 \
  || { cat "$KV_LOGDIR/wg-quick-down.log"; fail "wg-quick down"; }
nothing_left "$ours" "$ours_pid"
ours_pid=""

# ---- 3. in the foreground, each way of ending ----
kv_in "$B" wg set "$peer" peer "$OUR_PUB" remove
kv_in "$B" wg set "$peer" peer "$OUR_PUB" allowed-ips 10.50.0.2/32
# Each case: how to start it, and how to end it.
run_foreground() {
  local how="$1" ending="$2" name="wqf$id"
  local index=${#KV_PIDS[@]}
  case "$how" in
    flag) kv_spawn "fg-$ending" "$A" "$runner" -f "$name" ;;
    env) kv_spawn "fg-$ending" "$A" env WG_PROCESS_FOREGROUND=1 "$runner" "$name" ;;
  esac
  local pid=${KV_PIDS[$index]}
  kv_wait_for "foreground socket ($how)" 10 test -S "$sockets/$name.sock" || exit 1
  kill -0 "$pid" 2>/dev/null || fail "foreground runner ($how) is not the started process"
  printf '%s' "$OUR_PRIV" >"$KV_LOGDIR/ours.key"
  kv_in "$A" wg set "$name" private-key "$KV_LOGDIR/ours.key" \
    peer "$PEER_PUB" endpoint 192.168.241.2:51820 allowed-ips 10.50.0.0/24 || fail "wg set ($how)"
  ip -n "$A" addr add 10.50.0.2/32 dev "$name"
  ip -n "$A" link set "$name" up
  ip -n "$A" route add 10.50.0.0/24 dev "$name"
  kv_in "$A" ping -c 2 -i 0.2 -W 3 10.50.0.1 >/dev/null || fail "ping through the foreground runner ($how)"
  case "$ending" in
    TERM | INT) kill "-$ending" "$pid" ;;
    socket) rm -f "$sockets/$name.sock" ;;
    interface) ip -n "$A" link del "$name" ;;
  esac
  nothing_left "$name" "$pid"
  wait "$pid" 2>/dev/null
  [ $? = 0 ] || fail "foreground runner ($how, $ending) exited non-zero"
}
run_foreground flag TERM
run_foreground env INT
run_foreground flag socket
run_foreground env interface

# A second runner for a name whose socket is served refuses to start and
# leaves the first one serving.
kv_spawn fg-first "$A" "$runner" -f "wqd$id"
kv_wait_for "first socket" 10 test -S "$sockets/wqd$id.sock" || exit 1
ip netns exec "$B" "$runner" -f "wqd$id" 2>"$KV_LOGDIR/second.err" && fail "a second runner took a served socket"
grep -q "in use" "$KV_LOGDIR/second.err" || fail "the second runner did not say why: $(cat "$KV_LOGDIR/second.err")"
kv_in "$A" wg show "wqd$id" >/dev/null || fail "the first runner's socket was taken"
echo "PASS"

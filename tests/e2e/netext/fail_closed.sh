#!/bin/bash
# When the tunnel service dies with a tunnel up, traffic is blocked, not
# sent in clear; the service's restart then puts routing and DNS back.
#
# A WireGuard server (wireguard-go) in one namespace, the service and
# Burrowgate in another, joined by a veth pair: the "physical link". The
# server also holds addresses outside the tunnel that answer pings in
# clear. The service is killed with SIGKILL while the tunnel is up; pings
# to those addresses must then get no reply, and nftables counters on the
# link must see nothing leave except the tunnel's own encrypted packets
# and neighbour discovery. Runs inside with-test-keyring.sh.
#
# usage: fail_closed.sh BIN_DIR STORE_KEY_TOOL ACCESS_GROUP
set -u
. "$(dirname "$0")/../lib/netns.sh"
kv_require_root
command -v nft >/dev/null && command -v ping >/dev/null || { echo "SKIP: nft or ping missing"; exit 77; }

bin=$1
store_key=$2
group=$3
cli=kvfc-cli$$
srv=kvfc-srv$$
srv_if=kvfcwg$$
outside4=203.0.113.1
outside6=2001:db8:ff::1
kv_ns_init "kvfc$$"
work=$KV_LOGDIR
chmod 711 "$work"
socket=$work/service.sock
resolv=$work/resolv.conf
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
tunnel() { kv_in "$cli" "$bin/kelvo-tunnel" --socket "$socket" "$@"; }

# --- the link, and addresses beyond it reached only by the default routes
kv_ns_pair "$cli" "$srv" || exit 1
ip -n "$cli" route add default via 192.168.241.2
ip -n "$cli" -6 route add default via fd00:241::2
ip -n "$srv" addr add 192.0.2.1/32 dev lo
ip -n "$srv" addr add "$outside4/32" dev lo
ip -n "$srv" addr add "$outside6/128" dev lo
kv_in "$cli" ping -c 1 -W 2 "$outside4" >/dev/null || { echo "FAIL: $outside4 unreachable before the tunnel"; exit 1; }

# --- the WireGuard server
kv_wg_keypair server_key server_pub
kv_wg_keypair device_key device_pub
kv_wggo_start "$srv" "$srv_if" || exit 1
printf '%s' "$server_key" > "$work/server.key"
kv_in "$srv" wg set "$srv_if" private-key "$work/server.key" listen-port 51820 \
  peer "$device_pub" allowed-ips 10.0.0.2/32,fd00::2/128 || exit 1
kv_tunnel_addresses "$srv" "$srv_if" 10.0.0.1/24 fd00::1/120
"$store_key" "$device_key" "$group" || { echo "FAIL: could not store the device key"; exit 1; }
printf '{"endpointID":"kv-test","endpoint":"192.0.2.1:51820","serverPublicKey":"%s","address":"10.0.0.2/32","ipv6Address":"fd00::2/128","dns":["10.0.0.1"],"mtu":1380,"keepalive":25}' \
  "$server_pub" > "$work/payload.json"
printf 'nameserver 192.168.241.2\n' > "$resolv"
original_resolv=$(cat "$resolv")

start_service() {
  rm -f "$socket"
  kv_spawn "service-$1" "$cli" "$bin/kelvo-tunneld" --foreground --socket "$socket" --state-dir "$work/state" \
    --extension-dir "$bin" --dns resolv-conf --resolv-conf "$resolv" --interface-name kvfc%d
  service_pid=${KV_PIDS[-1]}
  kv_wait_for "the service's socket" 10 test -S "$socket"
}

# --- the tunnel up
start_service first || exit 1
tunnel save kv --payload "$work/payload.json" >/dev/null || exit 1
tunnel start kv --wait connected --timeout 30 >/dev/null || { tunnel status kv; echo "FAIL: did not connect"; exit 1; }
kv_in "$cli" ping -c 2 -i 0.3 -w 10 10.0.0.1 >/dev/null || fail "no ping through the tunnel"
grep -q '^nameserver 10.0.0.1$' "$resolv" || fail "the tunnel's DNS is not in place"

# Counters on the link: what leaves other than the tunnel's own packets.
kv_in "$cli" nft -f - <<'EOF' || exit 1
table inet kvfc {
  counter clear { }
  counter outside { }
  chain out {
    type filter hook output priority 0;
    ip daddr { 203.0.113.1 } counter name outside
    ip6 daddr { 2001:db8:ff::1 } counter name outside
    oifname "veth0" ip daddr 192.0.2.1 udp dport 51820 return
    oifname "veth0" icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit, mld2-listener-report } return
    oifname "veth0" counter name clear
  }
}
EOF
counter() { kv_in "$cli" nft list counter inet kvfc "$1" | sed -n 's/.*packets \([0-9]*\).*/\1/p'; }

# --- the service dies
kill -KILL "$service_pid"
wait "$service_pid" 2>/dev/null
kv_wait_for "the tunnel interface to vanish" 10 bash -c "! ip -n $cli link show kvfc0"
kv_wait_for "Burrowgate to end" 10 bash -c "! ip netns pids $cli | xargs -r ps -o comm= -p | grep -q Burrowgate"
kv_in "$cli" ip rule | grep -q 0x4b56 || fail "the IPv4 rules went with the service: the test proves nothing"
clear_before=$(counter clear)
kv_in "$cli" ping -c 3 -i 0.3 -W 1 "$outside4" >/dev/null 2>&1 && fail "IPv4 ping outside the tunnel answered after the crash"
kv_in "$cli" ping -6 -c 3 -i 0.3 -W 1 "$outside6" >/dev/null 2>&1 && fail "IPv6 ping outside the tunnel answered after the crash"
kv_in "$cli" bash -c "exec 3<>/dev/udp/$outside4/53 && printf x >&3" 2>/dev/null
kv_in "$cli" timeout 2 bash -c "exec 3<>/dev/tcp/$outside4/80" 2>/dev/null
clear_after=$(counter clear)
outside=$(counter outside)
leaked=$((clear_after - clear_before))
echo "after the crash: $leaked packets left in clear on the link; $outside sent towards the outside addresses"
[ "$leaked" -eq 0 ] || fail "$leaked packets left in clear after the crash"
[ "$outside" -eq 0 ] || fail "$outside packets were sent towards the outside addresses"

# --- the restart puts everything back
start_service restart || exit 1
kv_in "$cli" ip rule | grep -q 0x4b56 && fail "IPv4 rules left after the restart"
kv_in "$cli" ip -6 rule | grep -q 0x4b56 && fail "IPv6 rules left after the restart"
kv_in "$cli" ip route show table all | grep -q 'table 19286' && fail "IPv4 routes of the tunnel left after the restart"
kv_in "$cli" ip -6 route show table all | grep -q 'table 19286' && fail "IPv6 routes of the tunnel left after the restart"
[ "$(cat "$resolv")" = "$original_resolv" ] || fail "resolv.conf not restored: $(cat "$resolv")"
kv_in "$cli" ping -c 1 -W 2 "$outside4" >/dev/null || fail "no IPv4 connectivity after the restart"
kv_in "$cli" ping -6 -c 1 -W 2 "$outside6" >/dev/null || fail "no IPv6 connectivity after the restart"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"

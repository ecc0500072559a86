#!/bin/bash
# End to end: the product's tunnel holds through network changes. Pings
# every 20 ms through the tunnel while the client's network changes under
# it; changes that leave the path to the server alone lose nothing, a change
# of uplink recovers within a second, and no packet for the server's
# endpoint ever goes into the tunnel or leaves without the routing mark.
#
# usage: network_changes_tunnel.sh BIN_DIR STORE_KEY_TOOL ACCESS_GROUP
set -u
. "$(dirname "$0")/../lib/tunnel_env.sh"
te_init "$@"
command -v nft >/dev/null || { echo "SKIP: nft missing"; exit 77; }

te_network
te_server
# A second uplink, and a link that has nothing to do with the tunnel.
ip link add kvuc$$ netns "$cli_ns" type veth peer name kvud$$ netns "$srv_ns" || exit 1
in_cli ip addr add 10.202.0.2/24 dev kvuc$$
in_srv ip addr add 10.202.0.1/24 dev kvud$$
in_cli ip link set kvuc$$ up
in_srv ip link set kvud$$ up
in_cli ip link add kvx$$ type veth peer name kvy$$
in_cli ip link set kvx$$ up
in_cli ip link set kvy$$ up

# Every packet for the endpoint that enters the tunnel, or leaves unmarked.
in_cli nft -f - <<'RULES' || exit 1
table inet kvleak {
  chain out {
    type filter hook output priority 0; policy accept;
    ip daddr 192.0.2.1 oifname "kvte0" counter comment "into-tunnel"
    ip daddr 192.0.2.1 meta mark != 0x4b56 counter comment "unmarked"
  }
}
RULES
leaks() { in_cli nft list table inet kvleak | awk '/counter packets/ { n += $(NF - 4) } END { print n + 0 }'; }

te_service
te_save_tunnel kv
tunnel start kv --wait connected --timeout 30 >/dev/null || { fail "did not connect"; te_finish; }
in_cli ping -c 1 -W 5 10.0.0.1 >/dev/null || fail "no ping before the changes"
[ "$(leaks)" = 0 ] || fail "endpoint packets went into the tunnel at the start: $(leaks)"

# Pings every 20 ms for 3 s, the change after the first second. Sets
# lost (pings without a reply), gap (longest silence between replies, ms)
# and tail (replies to the last 25 pings).
measure() { # label change-command
  local out=$te_work/ping.txt
  in_cli ping -D -n -i 0.02 -W 1 -c 150 10.0.0.1 >"$out" 2>&1 &
  local pid=$!
  sleep 1
  in_cli sh -c "$2" || fail "$1: the change itself failed"
  wait "$pid"
  local sent got
  sent=$(sed -n 's/^\([0-9]*\) packets transmitted.*/\1/p' "$out")
  got=$(sed -n 's/.* \([0-9]*\) received.*/\1/p' "$out")
  lost=$(( ${sent:-0} - ${got:-0} ))
  gap=$(awk -F'[][]' '/bytes from/ && !/DUP/ { if (prev != "") { d = ($2 - prev) * 1000; if (d > max) max = d } prev = $2 }
                      END { printf "%d", max }' "$out")
  tail=$(grep -v DUP "$out" | sed -n 's/.*icmp_seq=\([0-9]*\) .*/\1/p' | awk '$1 > 125' | wc -l)
  printf '%-48s lost %3d of %s, longest gap %4d ms\n' "$1:" "$lost" "${sent:-0}" "$gap"
}

measure "(a) an address added to an unrelated link" "ip addr add 10.209.0.2/24 dev kvx$$"
[ "$lost" -eq 0 ] || fail "(a) lost $lost pings"
measure "(b) the unrelated link flaps" "ip link set kvx$$ down; sleep 0.2; ip link set kvx$$ up"
[ "$lost" -eq 0 ] || fail "(b) lost $lost pings"

measure "(c) the uplink's address changes" \
  "ip addr del 10.201.0.2/24 dev kvua$$ && ip addr add 10.201.0.3/24 dev kvua$$ && ip route replace default via 10.201.0.1 dev kvua$$"
[ "$gap" -le 1000 ] || fail "(c) no reply for $gap ms"
[ "$tail" -eq 25 ] || fail "(c) only $tail of the last 25 pings answered"
tunnel status kv --wait connected --timeout 10 >/dev/null || fail "(c) not connected again"

measure "(d) the default route moves to a second uplink" "ip route replace default via 10.202.0.1 dev kvuc$$"
[ "$gap" -le 1000 ] || fail "(d) no reply for $gap ms"
[ "$tail" -eq 25 ] || fail "(d) only $tail of the last 25 pings answered"
tunnel status kv --wait connected --timeout 10 >/dev/null || fail "(d) not connected again"
in_srv wg show "$srv_if" endpoints | grep -q '10.202.0.2:' || fail "(d) the server did not learn the new source"

[ "$(leaks)" = 0 ] || { fail "endpoint packets went into the tunnel or left unmarked: $(leaks)"; in_cli nft list table inet kvleak; }
tunnel stop kv --wait disconnected --timeout 20 >/dev/null || fail "did not stop"
te_finish

#!/bin/bash
# End to end: a host with IPv6 disabled by sysctl (here for every interface
# but the uplink, which keeps an IPv6 route to the world) starts its tunnel
# on IPv4, and IPv6 traffic meant for the tunnel is blocked, not leaked.
#
# usage: no_ipv6_tunnel.sh BIN_DIR STORE_KEY_TOOL ACCESS_GROUP
set -u
. "$(dirname "$0")/../lib/tunnel_env.sh"
te_init "$@"
command -v nft >/dev/null || { echo "SKIP: nft missing"; exit 77; }

te_network
te_server
# IPv6 off by sysctl, new interfaces (the tunnel's) included; the uplink
# keeps it, with a default route to a world address on the server side.
in_cli sysctl -qw net.ipv6.conf.all.disable_ipv6=1
in_cli sysctl -qw "net.ipv6.conf.kvua$$.disable_ipv6=0"
in_cli ip -6 addr add fd00:201::2/64 dev kvua$$ nodad
in_srv ip -6 addr add fd00:201::1/64 dev kvub$$ nodad
in_srv ip -6 addr add 2001:db8:99::1/128 dev lo
in_cli ip -6 route add default via fd00:201::1
in_cli ping -6 -c 1 -W 3 2001:db8:99::1 >/dev/null || fail "no IPv6 path before the tunnel"

in_cli nft -f - <<'RULES' || exit 1
table inet kvleak {
  chain out {
    type filter hook output priority 0; policy accept;
    ip6 daddr 2001:db8:99::1 counter
  }
}
RULES
leaks() { in_cli nft list table inet kvleak | awk '/counter packets/ { n += $(NF - 2) } END { print n + 0 }'; }
baseline=$(leaks)

te_service
te_save_tunnel kv
tunnel start kv --wait connected --timeout 30 >/dev/null || { fail "did not connect"; tunnel status kv; te_finish; }
in_cli ping -c 3 -i 0.2 -W 5 10.0.0.1 >/dev/null || fail "no IPv4 ping through the tunnel"
in_cli ip -o addr show dev kvte0 | grep -q inet6 && fail "the tunnel got an IPv6 address"
grep -q "IPv6 is disabled on kvte0" "$te_work/service.log" || fail "no log line about the skipped IPv6 settings"
in_cli ping -6 -c 2 -i 0.2 -W 1 2001:db8:99::1 >/dev/null 2>&1 && fail "IPv6 got through"
[ "$(leaks)" = "$baseline" ] || fail "IPv6 packets left on the uplink: $(( $(leaks) - baseline ))"
tunnel stop kv --wait disconnected --timeout 20 >/dev/null || fail "did not stop"
in_cli ip -6 rule | grep -q 0x4b56 && fail "an IPv6 rule is left"
te_finish

# Network-namespace helpers for tests that need real interfaces.
# Source this file from bash; every helper cleans up through kv_cleanup,
# which kv_ns_init installs as an EXIT trap.
#
#   kv_require_root                 exit 77 (skip) unless root with ip, wg and wireguard-go
#   kv_ns_init PREFIX               remember a unique prefix ("kv" + area + pid), set traps
#   kv_ns_pair A B                  namespaces A and B joined by a veth pair:
#                                   A has 192.168.241.1/24 and fd00:241::1/64, B .2 and ::2
#   kv_in NS CMD...                 run a command inside a namespace
#   kv_wg_keypair VAR_PRIV VAR_PUB  a fresh key pair (wg genkey/pubkey)
#   kv_wggo_start NS IFNAME         wireguard-go in the foreground in NS (logged)
#   kv_spawn NAME NS CMD...         start a background process in NS, tracked for cleanup
#   kv_wait_for DESC SECONDS CMD... poll CMD until it succeeds or time runs out
#   kv_cleanup                      kill tracked processes, delete namespaces
#
# Addresses stay inside the namespaces; nothing touches the host's links.

KV_PIDS=()
KV_NAMESPACES=()
KV_LOGDIR=""

kv_require_root() {
  if [ "$(id -u)" != 0 ]; then
    echo "SKIP: needs root"
    exit 77
  fi
  local tool
  for tool in ip wg wireguard-go; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
  done
  [ -c /dev/net/tun ] || { echo "SKIP: no /dev/net/tun"; exit 77; }
}

kv_ns_init() {
  KV_PREFIX="$1"
  KV_LOGDIR=$(mktemp -d "/tmp/${KV_PREFIX}.XXXXXX")
  trap kv_cleanup EXIT
  trap 'exit 130' INT TERM
}

kv_cleanup() {
  local rc=$?
  local pid ns
  for pid in "${KV_PIDS[@]}"; do
    kill -TERM "$pid" 2>/dev/null
  done
  for pid in "${KV_PIDS[@]}"; do
    for _ in $(seq 1 30); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  for ns in "${KV_NAMESPACES[@]}"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null
    ip netns del "$ns" 2>/dev/null
  done
  if [ "$rc" != 0 ] && [ -n "$KV_LOGDIR" ]; then
    local f
    for f in "$KV_LOGDIR"/*.log; do
      [ -f "$f" ] || continue
      echo "---- $(basename "$f") (last lines)"
      tail -n 40 "$f"
    done
  fi
  [ -n "$KV_LOGDIR" ] && rm -rf "$KV_LOGDIR"
  return "$rc"
}

kv_in() {
  local ns="$1"
  shift
  ip netns exec "$ns" "$@"
}

kv_ns_pair() {
  local a="$1" b="$2"
  ip netns add "$a" || return 1
  KV_NAMESPACES+=("$a")
  ip netns add "$b" || return 1
  KV_NAMESPACES+=("$b")
  ip -n "$a" link add veth0 type veth peer name veth0 netns "$b" || return 1
  kv_in "$a" sysctl -qw net.ipv6.conf.all.disable_ipv6=0
  kv_in "$b" sysctl -qw net.ipv6.conf.all.disable_ipv6=0
  ip -n "$a" addr add 192.168.241.1/24 dev veth0
  ip -n "$b" addr add 192.168.241.2/24 dev veth0
  ip -n "$a" addr add fd00:241::1/64 dev veth0 nodad
  ip -n "$b" addr add fd00:241::2/64 dev veth0 nodad
  local ns
  for ns in "$a" "$b"; do
    ip -n "$ns" link set lo up
    ip -n "$ns" link set veth0 up
  done
}

kv_wg_keypair() {
  local priv
  priv=$(wg genkey)
  printf -v "$1" '%s' "$priv"
  printf -v "$2" '%s' "$(printf '%s' "$priv" | wg pubkey)"
}

kv_spawn() {
  local name="$1" ns="$2"
  shift 2
  ip netns exec "$ns" "$@" >"$KV_LOGDIR/$name.log" 2>&1 &
  KV_PIDS+=("$!")
}

kv_wait_for() {
  local desc="$1" seconds="$2"
  shift 2
  local deadline=$((SECONDS + seconds))
  while ! "$@" >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "FAIL: timed out waiting for $desc"
      return 1
    fi
    sleep 0.1
  done
}

kv_wggo_start() {
  local ns="$1" ifname="$2"
  WG_PROCESS_FOREGROUND=1 WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD=1 \
    kv_spawn "wireguard-go-$ifname" "$ns" wireguard-go -f "$ifname"
  kv_wait_for "wireguard-go socket for $ifname" 10 test -S "/var/run/wireguard/$ifname.sock"
}

# Gives IFNAME in NS a tunnel address pair and brings it up.
kv_tunnel_addresses() {
  local ns="$1" ifname="$2" v4="$3" v6="$4"
  ip -n "$ns" addr add "$v4" dev "$ifname"
  ip -n "$ns" addr add "$v6" dev "$ifname" nodad
  ip -n "$ns" link set "$ifname" up
}

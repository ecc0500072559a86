#!/bin/bash
# usage: install_layout_test.sh BUILD_DIR
set -u
build=$1
prefix=$(mktemp -d /tmp/kelvo-install-XXXXXX)
config=$(mktemp -d /tmp/kelvo-install-config-XXXXXX)
trap 'rm -rf "$prefix" "$config"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

for file in bin/KelvoVPN bin/KelvoVPN.info.json bin/kelvo-tunnel bin/kelvo-tunnel.info.json lib/kelvovpn/libApp.so \
            libexec/kelvovpn/Burrowgate libexec/kelvovpn/Burrowgate.info.json \
            sbin/kelvo-tunneld sbin/kelvo-wg lib/systemd/system/kelvo-tunneld.service \
            share/applications/kelvovpn.desktop share/icons/hicolor/scalable/apps/kelvovpn.svg; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
# Only the shipped programs carry bundle files; test programs install nothing.
extra=$(find "$prefix" -name '*.info.json' ! -name KelvoVPN.info.json ! -name kelvo-tunnel.info.json \
        ! -name Burrowgate.info.json)
[ -z "$extra" ] || fail "unexpected files: $extra"

for program in "$prefix"/bin/* "$prefix"/sbin/* "$prefix"/libexec/kelvovpn/Burrowgate "$prefix"/lib/kelvovpn/*.so; do
  case "$program" in *.json) continue ;; esac
  missing=$(ldd "$program" 2>&1 | grep "not found")
  [ -z "$missing" ] || fail "$program: $missing"
done

unit="$prefix/lib/systemd/system/kelvo-tunneld.service"
grep -q "^ExecStart=$prefix/sbin/kelvo-tunneld .*--extension-dir $prefix/libexec/kelvovpn\$" "$unit" \
  || fail "the unit does not name the installed service: $(grep ExecStart "$unit")"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify "$unit" || fail "systemd-analyze verify"
fi

# The desktop entry starts the installed window by name and shows our icon.
entry="$prefix/share/applications/kelvovpn.desktop"
grep -qx 'Exec=KelvoVPN' "$entry" || fail "the desktop entry does not start KelvoVPN"
grep -qx 'Icon=kelvovpn' "$entry" || fail "the desktop entry names another icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate"
fi

# The installed window starts and draws its first frame.
probe=$(XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=offscreen KELVO_STARTUP_PROBE=1 \
        timeout 30 "$prefix/bin/KelvoVPN" 2>/dev/null)
echo "$probe" | grep -q '^first-frame-monotonic-ns ' || fail "the installed KelvoVPN drew no frame"

[ "$failures" -eq 0 ] || exit 1
echo "installed layout works"

#!/bin/bash
# The Debian package: built with cpack, checked by lintian, its contents and
# maintainer scripts checked, then installed, removed and purged inside a
# copy-on-write view of this machine (an overlay over / in a private mount
# namespace, changes kept in a tmpfs), so the machine itself never changes.
#
# usage: package_test.sh BUILD_DIR
set -u
build=$1
work=$(mktemp -d /tmp/kelvo-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in cpack dpkg-deb dpkg-shlibdeps fakeroot; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done

# ---- build
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="$work/out/kelvovpn_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $deb"; exit 1; }

# ---- lintian: no errors
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
  # Private libraries stay in their own folder; every program has its page.
  grep -E "shared-library-lacks-version|no-manual-page \[usr/s?bin/(KelvoVPN|kelvo-[a-z]+)\]" "$work/lintian.log" &&
    fail "lintian: a public unversioned library or a program without a manual page"
else
  fail "lintian is not installed (packages.txt lists it)"
fi

# ---- control data and contents
control=$(dpkg-deb -f "$deb")
depends=$(dpkg-deb -f "$deb" Depends)
for needed in adduser libqt6quick6 libsecret-1-0 libsodium23 libssl3 qml6-module-qtquick-controls; do
  grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
grep -q '^Architecture: amd64$' <<<"$control" || fail "architecture"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for file in /usr/bin/KelvoVPN /usr/bin/KelvoVPN.info.json /usr/bin/kelvo-tunnel /usr/bin/kelvo-tunnel.info.json \
            /usr/lib/kelvovpn/libApp.so /usr/lib/kelvovpn/libkelvo_channels.so /usr/sbin/kelvo-tunneld /usr/sbin/kelvo-wg \
            /usr/libexec/kelvovpn/Burrowgate /usr/libexec/kelvovpn/Burrowgate.info.json \
            /lib/systemd/system/kelvo-tunneld.service /usr/share/applications/kelvovpn.desktop \
            /usr/share/icons/hicolor/scalable/apps/kelvovpn.svg /usr/share/doc/kelvovpn/copyright \
            /usr/share/doc/kelvovpn/changelog.gz /usr/share/doc/kelvovpn/licenses/Qt-LGPL-3.0.txt \
            /usr/share/man/man1/KelvoVPN.1.gz /usr/share/man/man1/kelvo-tunnel.1.gz \
            /usr/share/man/man8/kelvo-tunneld.8.gz /usr/share/man/man8/kelvo-wg.8.gz; do
  grep -qx "$file" <<<"$contents" || fail "$file is not in the package"
done
# No test program, no build path.
grep -E 'test|/work/' <<<"$contents" | grep -v '/licenses/' && fail "test files in the package"

mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || { fail "$script missing or not executable"; continue; }
  sh -n "$work/control/$script" || fail "$script: syntax"
done
grep -q 'addgroup --system --quiet "$group"' "$work/control/postinst" && grep -q '^group=kelvovpn$' "$work/control/postinst" \
  || fail "postinst does not create the kelvovpn group"
grep -q '/run/systemd/system' "$work/control/postinst" || fail "postinst starts the unit without checking for systemd"
grep -q 'stop' "$work/control/prerm" || fail "prerm does not stop the service"
grep -q 'rm -rf "$state"' "$work/control/postrm" && grep -q '^state=/var/lib/kelvo-tunneld$' "$work/control/postrm" \
  || fail "postrm does not purge the state folder"
mkdir "$work/data"
dpkg-deb -x "$deb" "$work/data"
unit="$work/data/lib/systemd/system/kelvo-tunneld.service"
grep -q '^ExecStart=/usr/sbin/kelvo-tunneld .*--extension-dir /usr/libexec/kelvovpn' "$unit" \
  || fail "the unit does not name the packaged service: $(grep ExecStart "$unit")"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$work/data/usr/share/applications/kelvovpn.desktop" || fail "desktop-file-validate"
fi

# ---- install, remove and purge in a copy-on-write root
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
  echo "SKIP (scratch root): needs root and unshare"
  [ "$failures" -eq 0 ] || exit 1
  exit 0
fi
cat >"$work/in-root.sh" <<'INROOT'
#!/bin/bash
# Runs inside the copy-on-write root.
set -u
failures=0
fail() { echo "FAIL (root): $*"; failures=$((failures + 1)); }
deb=$1
export DEBIAN_FRONTEND=noninteractive
dpkg -i "$deb" >/tmp/dpkg-install.log 2>&1 || { cat /tmp/dpkg-install.log; fail "dpkg -i"; exit 1; }
getent group kelvovpn >/dev/null || fail "the kelvovpn group was not created"
[ -L /etc/systemd/system/multi-user.target.wants/kelvo-tunneld.service ] || fail "the unit was not enabled"
for program in /usr/bin/KelvoVPN /usr/bin/kelvo-tunnel /usr/sbin/kelvo-tunneld /usr/sbin/kelvo-wg \
               /usr/libexec/kelvovpn/Burrowgate; do
  missing=$(ldd "$program" 2>&1 | grep "not found")
  [ -z "$missing" ] || fail "$program: $missing"
done
kelvo-tunnel --help | grep -q '^usage: kelvo-tunnel' || fail "kelvo-tunnel is not on the PATH"
kelvo-wg --help | grep -q '^usage: kelvo-wg' || fail "kelvo-wg is not on the PATH"
# The installed window draws its first frame.
probe=$(HOME=/tmp/home XDG_CONFIG_HOME=/tmp/home/.config QT_QPA_PLATFORM=offscreen KELVO_STARTUP_PROBE=1 \
        timeout 30 KelvoVPN 2>/dev/null)
grep -q '^first-frame-monotonic-ns ' <<<"$probe" || fail "the installed KelvoVPN drew no frame"
# Without systemd the administrator starts the service by hand (here in a
# network namespace of its own); removing the package stops it, so that it
# takes its tunnel, routes and DNS settings down.
unshare -n /usr/sbin/kelvo-tunneld --foreground --socket /tmp/kt.sock --state-dir /var/lib/kelvo-tunneld \
  --extension-dir /usr/libexec/kelvovpn >/tmp/kelvo-tunneld.log 2>&1 &
service=$!
for _ in $(seq 50); do [ -S /tmp/kt.sock ] && break; sleep 0.1; done
[ -S /tmp/kt.sock ] || { cat /tmp/kelvo-tunneld.log; fail "the installed service did not start"; }
# Saved tunnels survive a removal and go with a purge.
mkdir -p /var/lib/kelvo-tunneld && touch /var/lib/kelvo-tunneld/saved
dpkg -r kelvovpn >/tmp/dpkg-remove.log 2>&1 || { cat /tmp/dpkg-remove.log; fail "dpkg -r"; }
state=$(awk '{print $3}' "/proc/$service/stat" 2>/dev/null)
if [ -n "$state" ] && [ "$state" != Z ]; then
  kill -9 "$service"
  fail "removal left the service running"
fi
wait "$service" 2>/dev/null
[ -e /usr/bin/KelvoVPN ] && fail "KelvoVPN left after removal"
[ -e /lib/systemd/system/kelvo-tunneld.service ] && fail "the unit left after removal"
[ -e /var/lib/kelvo-tunneld/saved ] || fail "removal (not purge) deleted the saved tunnels"
dpkg -P kelvovpn >/tmp/dpkg-purge.log 2>&1 || { cat /tmp/dpkg-purge.log; fail "dpkg -P"; }
[ -e /var/lib/kelvo-tunneld ] && fail "purge left the state folder"
[ -e /etc/systemd/system/multi-user.target.wants/kelvo-tunneld.service ] && fail "purge left the unit enabled"
dpkg -s kelvovpn >/dev/null 2>&1 && fail "the package is still known to dpkg"
exit "$failures"
INROOT
chmod +x "$work/in-root.sh"
cp "$deb" "$work/kelvovpn.deb"
unshare -m --propagation private bash -c '
  set -e
  work=$1
  mkdir "$work/layers"
  mount -t tmpfs tmpfs "$work/layers"
  mkdir "$work/layers/upper" "$work/layers/scratch" "$work/layers/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$work/layers/upper,workdir=$work/layers/scratch" "$work/layers/root"
  root=$work/layers/root
  mount --bind /proc "$root/proc"
  mount --bind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/tmp"
  mount -t tmpfs tmpfs "$root/run"
  cp "$work/kelvovpn.deb" "$work/in-root.sh" "$root/tmp/"
  chroot "$root" /tmp/in-root.sh /tmp/kelvovpn.deb
' scratch-root "$work" || fail "install, remove and purge in the scratch root"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"

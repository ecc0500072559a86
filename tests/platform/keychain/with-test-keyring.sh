#!/bin/sh
# with-test-keyring.sh COMMAND [ARGS...]
#
# Runs COMMAND against a keyring of its own: a private session bus, a
# gnome-keyring-daemon serving the Secret Service on it with an unlocked
# "login" collection as the default, and a scratch home, so the user's
# keyring is never touched. Everything started here is stopped and removed
# afterwards, and COMMAND's exit status is passed on.
set -eu

for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "with-test-keyring: $tool is not installed" >&2
    exit 1
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -m 700 "$scratch/runtime"
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
       XDG_RUNTIME_DIR="$scratch/runtime"
# No display: nothing may bring up an unlock prompt.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

dbus-run-session -- sh -c '
  set -eu
  # The login collection is created on first unlock with this password; a
  # random one, since the keyring only lives as long as this run.
  head -c 24 /dev/urandom | base64 | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon returns before it owns its bus name; wait for it (at most
  # ten seconds) so that nothing starts a second one through activation.
  daemon=
  tries=0
  while [ -z "$daemon" ] && [ "$tries" -lt 100 ]; do
    daemon=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
               org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null \
             | awk "{print \$2}") || true
    [ -n "$daemon" ] || sleep 0.1
    tries=$((tries + 1))
  done
  # It also creates and unlocks the login collection a moment later; wait
  # until that is the default collection.
  collection=/
  while [ -n "$daemon" ] && [ "$collection" = / ] && [ "$tries" -lt 200 ]; do
    collection=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets \
                   /org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null \
                 | tr -d " ") || collection=/
    [ "$collection" != / ] || sleep 0.1
    tries=$((tries + 1))
  done
  if [ -z "$daemon" ] || [ "$collection" = / ]; then
    echo "with-test-keyring: the keyring daemon did not come up" >&2
    [ -z "$daemon" ] || kill "$daemon" 2>/dev/null || true
    exit 1
  fi
  status=0
  "$@" 2>&3 || status=$?
  if [ -n "$daemon" ]; then kill "$daemon" 2>/dev/null || true; fi
  exit "$status"
' with-test-keyring "$@" 3>&2 2> "$scratch/bus.log" || status=$?
# The bus complains about resource limits it cannot raise; show the rest.
grep -v "fd limit" "$scratch/bus.log" >&2 || true
exit "${status:-0}"

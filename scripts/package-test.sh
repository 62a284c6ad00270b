#!/usr/bin/env bash
# Builds the Debian package, checks what it holds, installs it on this machine (as root), runs
# the installed station (help, the headless logger on the simulated bus until SIGTERM, the
# default store of an installed program), checks the service's unit and purges the package
# again. A package installed before is purged first, so the script runs any number of times.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "package-test.sh installs a package: run it as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive

failures=0
check() { # check WHAT COMMAND...: runs the command, counts and tells a failure
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

deb=$(bash "$top/scripts/package.sh" | tail -n 1)
echo "package: $deb"

# What the package holds.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for path in /usr/bin/quorvane-station /usr/bin/quorvane-bus-sim /etc/quorvane-station.conf \
  /usr/lib/systemd/system/quorvane-station.service /usr/share/applications/quorvane-station.desktop \
  /usr/share/icons/hicolor/scalable/apps/quorvane-station.svg \
  /usr/share/doc/quorvane-station/README.md /usr/share/doc/quorvane-station/architecture.md \
  /usr/share/doc/quorvane-station/modules.md; do
  check "package holds $path" grep -qx -- "$path" <<<"$contents"
done
check "package holds no text.db" bash -c '! grep -q "text\.db" <<<"$1"' _ "$contents"
control=$(mktemp -d)
work=$(mktemp -d)
station_pid=
cleanup() {
  if [ -n "$station_pid" ]; then kill "$station_pid" 2>/dev/null || true; fi
  rm -rf "$control" "$work"
}
trap cleanup EXIT
dpkg-deb -e "$deb" "$control"
check "conffiles names /etc/quorvane-station.conf" grep -qx /etc/quorvane-station.conf "$control/conffiles"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libqt6sql6-sqlite libqt6sql6-psql qt6-translations-l10n fonts-noto-cjk libqt6gui6 \
  libqt6serialport6 libqt6charts6 libsystemd0 adduser; do
  check "depends on $dependency" grep -q "\b$dependency\b" <<<"$depends"
done

# Installed afresh.
if dpkg-query -W -f='${Status}' quorvane-station 2>/dev/null | grep -q 'ok installed\|config-files'; then
  apt-get purge -y -q quorvane-station >/dev/null
fi
apt-get install -y -q "$deb" >/dev/null ||
  { apt-get update -q >/dev/null && apt-get install -y -q "$deb" >/dev/null; }

check "--help exits 0" bash -c "/usr/bin/quorvane-station --help >/dev/null"
check "the bus simulator is installed" test -x /usr/bin/quorvane-bus-sim
check "user quorvane is in group dialout" bash -c 'id -nG quorvane | tr " " "\n" | grep -qx dialout'
check "the service is not enabled" bash -c '! ls /etc/systemd/system/*.wants/quorvane-station.service 2>/dev/null | grep -q .'
check "the desktop entry names the window" grep -qx 'Name\[zh_CN\]=Quorvane通讯' \
  /usr/share/applications/quorvane-station.desktop
if command -v desktop-file-validate >/dev/null; then
  check "desktop entry is valid" desktop-file-validate /usr/share/applications/quorvane-station.desktop
fi

# Runs the installed headless logger on the simulated bus until it printed a few readings (at
# most 60 s), then stops it with SIGTERM as the service manager does; its exit code in $station_exit.
run_headless() { # run_headless LOG [options...]
  local log=$1
  shift
  env "$@" >"$log" 2>&1 &
  station_pid=$!
  for _ in $(seq 1 600); do
    if [ "$(grep -c '°C' "$log" || true)" -ge 4 ] || ! kill -0 "$station_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  kill -TERM "$station_pid" 2>/dev/null || true
  station_exit=0
  wait "$station_pid" || station_exit=$?
  station_pid=
}
rows() { sqlite3 "$1" 'SELECT count(*) FROM data' 2>/dev/null || echo 0; }

run_headless "$work/station.log" /usr/bin/quorvane-station --headless --simulate --database "$work/t.db"
check "the headless logger ends with 0 on SIGTERM" test "$station_exit" -eq 0
check "rows in t.db" test "$(rows "$work/t.db")" -gt 0
[ "$failures" -eq 0 ] || cat "$work/station.log" >&2

# Without --database: the installed program, even run by root, keeps text.db in the user's data
# folder, never in /usr/bin.
mkdir -p "$work/home"
run_headless "$work/default.log" -u XDG_DATA_HOME HOME="$work/home" /usr/bin/quorvane-station --headless --simulate
check "the default store is in the user's data folder" \
  test "$(rows "$work/home/.local/share/quorvane-station/text.db")" -gt 0
check "/usr/bin holds no text.db" bash -c '! ls /usr/bin/text.db* 2>/dev/null | grep -q .'

# The same logger with no memory both writable and executable, as MemoryDenyWriteExecute= of the
# unit makes it (PR_SET_MDWE, kept across exec; Linux 6.3 and later): a library that wanted such
# memory for code (PCRE2's JIT behind QRegularExpression) must do without.
mdwe_py='import ctypes, os, sys
if ctypes.CDLL(None).prctl(65, 1, 0, 0, 0) != 0: sys.exit(77)
os.execv(sys.argv[1], sys.argv[1:])'
if command -v python3 >/dev/null && python3 -c "$mdwe_py" /bin/true; then
  # The status page's routes are regular expressions: served on a free port of loopback.
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  run_headless "$work/mdwe.log" python3 -c "$mdwe_py" /usr/bin/quorvane-station --headless --simulate \
    --database "$work/mdwe.db" --http "127.0.0.1:$port"
  check "the headless logger logs without writable code" test "$(rows "$work/mdwe.db")" -gt 0
else
  echo "skipped: the logger without writable code (no python3, or a kernel without PR_SET_MDWE)"
fi

unit=/usr/lib/systemd/system/quorvane-station.service
for setting in Type=notify WatchdogSec=30 RestartPreventExitStatus=2 UMask=0027 \
  SystemCallFilter=@system-service MemoryDenyWriteExecute=yes PrivateMounts=yes ProcSubset=pid \
  'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK'; do
  check "the unit sets $setting" grep -qx -- "$setting" "$unit"
done
if command -v systemd-analyze >/dev/null; then
  check "systemd-analyze verify of the unit" systemd-analyze verify "$unit"
  exposure=$(systemd-analyze security --offline=yes "$unit" 2>/dev/null |
    sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\).*$/\1/p')
  echo "exposure of the unit: ${exposure:-unknown}"
  check "systemd-analyze security rates the unit 2.0 or lower" \
    awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.0) }'
else
  echo "skipped: systemd-analyze verify and security (no systemd-analyze here)"
fi

apt-get purge -y -q quorvane-station >/dev/null
check "purged: program and configuration gone" \
  bash -c '! test -e /usr/bin/quorvane-station && ! test -e /etc/quorvane-station.conf'

if [ "$failures" -gt 0 ]; then
  echo "package-test: $failures check(s) failed" >&2
  exit 1
fi
echo "package-test: all checks passed"

#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the screenshots need.
# Idempotent: packages already present are left alone, and apt is only asked when one is missing.
set -euo pipefail

packages=(
  # tool chain
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev clang-format clang-tidy
  # Qt 6: Widgets, SQL (SQLite and PostgreSQL drivers), SerialPort, Charts, PrintSupport, Test
  qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6sql6-sqlite libqt6sql6-psql libsqlite3-dev libqt6opengl6-dev libgl-dev
  # benchmarks, and the SQLite client they measure the store's reads against
  libbenchmark-dev sqlite3
  # Song-style CJK fonts, so Chinese captions render when SimSun is absent: Noto Serif CJK SC has a
  # bold weight for the bold captions and headings, AR PL UMing is the last resort
  fonts-noto-cjk fonts-arphic-uming
  # Qt's own texts (OK buttons, file and print dialogs) in Chinese, and Qt Linguist's lupdate and
  # lrelease for the station's English texts
  qt6-translations-l10n qt6-l10n-tools qt6-tools-dev
  # display for screenshots and the keyboard tests, keys pressed through it (xdotool), and image
  # and PDF tools for checking them
  xvfb xauth x11-utils xdotool imagemagick poppler-utils
  # the server engine of the store, for its tests, and its client library for the bulk reads
  postgresql libpq-dev
  # the outputs: MQTT client and broker with its command-line clients, an
  # independent Modbus client, and a browser for the status page's test
  libmosquitto-dev mosquitto mosquitto-clients mbpoll
  chromium
  # certificates for the TLS broker of the MQTT test
  openssl
  # the points' XLSX export, and an independent reader of what it writes for its tests
  libxlsxwriter-dev python3-openpyxl
  # the service's readiness and watchdog notifications (sd_notify)
  libsystemd-dev
  # the Debian package: dpkg-shlibdeps finds its libraries' packages, file tells CPack the programs,
  # desktop-file-validate checks the menu entry
  dpkg-dev file desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}; run this script as root to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

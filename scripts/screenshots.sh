#!/usr/bin/env bash
# Takes the documentation's screenshots under Xvfb, in Chinese into docs/ and in English into
# docs/en/: the main window on the simulated bus, in automatic mode, its diagnostics window (alone and
# with a site of 40 devices), the history window, the chart of each series, the first report page,
# the report's preview window and the energy window over a month of three meters.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
bash "$top/scripts/build.sh" release
bin="$top/build/release"

unset QT_QPA_PLATFORM
for language in zh en; do
  out="$top/docs"
  [ "$language" = zh ] || out="$top/docs/$language"
  mkdir -p "$out"
  xvfb-run -a -s "-screen 0 1400x900x24" "$bin/tools/quorvane-screenshots" "$out" "$language"
  # The report's first page, from the PDF the tool wrote.
  pdftoppm -png -r 70 -f 1 -l 1 -singlefile "$out/report.pdf" "$out/report-page1"
  rm -f "$out/report.pdf"
done

# The status page of --http as a phone shows it, over a day of rows made up to 10 s apart (the
# simulated bus then adds its own), in headless Chromium.
work=$(mktemp -d)
station_pid=
cleanup() {
  [ -z "$station_pid" ] || kill "$station_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
seconds=$(( $(date +%s) - $(date -d 'today 00:00' +%s) - 60 ))
sqlite3 "$work/day.db" "CREATE TABLE data (\"日期\" TEXT, \"时间\" TEXT, \"智能表电能kwh\" TEXT, \"数字表电能kwh\" TEXT, \"温度℃\" TEXT);
WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 10 FROM s WHERE n + 10 < $seconds)
INSERT INTO data SELECT date('now', 'localtime'), time(n, 'unixepoch'),
  printf('%.1f', 12345.6 - ($seconds - n) * 0.0002), printf('%.1f', 7654.3 - ($seconds - n) * 0.0001),
  printf(' %.1f', 22 + 4 * sin((n / 3600.0 - 9) / 24 * 6.2832) + 0.3 * sin(n / 500.0)) FROM s;"
port=${QUORVANE_SCREENSHOT_PORT:-18090}
"$bin/app/quorvane-station" --headless --simulate --database "$work/day.db" --http "127.0.0.1:$port" \
  >/dev/null 2>&1 &
station_pid=$!
for _ in $(seq 60); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.5
done
sleep 3 # a few readings and the diagnostics of a few cycles
chromium --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars \
  --user-data-dir="$work/browser" --virtual-time-budget=5000 --window-size=420,1100 \
  --screenshot="$top/docs/status-page.png" "http://127.0.0.1:$port/" 2>/dev/null
kill "$station_pid"
wait "$station_pid" || true
station_pid=

#!/usr/bin/env bash
# Takes the documentation's screenshots under Xvfb, in Chinese into docs/ and in English into
# docs/en/: the main window on the simulated bus, in automatic mode, the history window, the chart
# of each series, the first report page and the report's preview window.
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

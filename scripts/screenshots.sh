#!/usr/bin/env bash
# Takes the documentation's screenshots under Xvfb into docs/: the main window on the simulated
# bus, in automatic mode, the history window, the chart of each series and the first report page.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
bash "$top/scripts/build.sh" release
bin="$top/build/release"

unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1400x900x24" "$bin/tools/quorvane-screenshots" "$top/docs"

# The report's first page, from the PDF the tool wrote.
pdftoppm -png -r 70 -f 1 -l 1 -singlefile "$top/docs/report.pdf" "$top/docs/report-page1"
rm -f "$top/docs/report.pdf"

#!/usr/bin/env bash
# Brings translations/quorvane_en.ts (or the .ts file given) up to date with the texts in the
# sources (Qt Linguist's lupdate): new texts are added unfinished, texts no longer in the sources
# are dropped. Translate them with Qt Linguist or by editing the file; the build turns it into the
# resources with lrelease. Only the C++ sources are read: the status page's script takes its captions
# from the station (outputs/http/PageTexts.cpp).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
ts=$(realpath -m "${1:-$top/translations/quorvane_en.ts}")
cd "$top"
"$lupdate" -silent -extensions cpp,h -locations none -no-obsolete -source-language zh_CN -target-language en_US \
  protocol line window ui history store app outputs alarm -ts "$ts"

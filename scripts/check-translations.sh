#!/usr/bin/env bash
# Fails when a text of the interface has no English: the translation file is not up to date with
# the sources (a text added or changed since) or holds a text still unfinished.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/translations/quorvane_en.ts" "$work/check.ts"
bash "$top/scripts/update-translations.sh" "$work/check.ts"
status=0
if ! diff -u "$top/translations/quorvane_en.ts" "$work/check.ts"; then
  echo "translations/quorvane_en.ts is behind the sources: run scripts/update-translations.sh and translate" >&2
  status=1
fi
if grep -n -B2 'type="unfinished"' "$work/check.ts" >&2; then
  echo "texts above have no English yet" >&2
  status=1
fi
exit "$status"

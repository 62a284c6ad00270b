#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds the station and starts it.
# Without --port the station runs on its built-in simulated bus; without a display it runs as the
# headless logger. Any arguments are passed on (see --help).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
bash "$top/scripts/build.sh" release

args=("$@")
case " ${args[*]-} " in
*" --port"*|*" --simulate "*|*" --help "*|*" -h "*|*" --export-csv"*|*" --report-pdf"*) ;;
*) args+=(--simulate) ;;
esac
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  case " ${args[*]} " in
  *" --headless "*|*" --help "*|*" -h "*|*" --export-csv"*|*" --report-pdf"*) ;;
  *) echo "No display: starting the headless logger (Ctrl+C stops it)." >&2; args+=(--headless) ;;
  esac
fi
exec "$top/build/release/app/quorvane-station" "${args[@]}"

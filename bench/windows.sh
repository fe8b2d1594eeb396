#!/usr/bin/env bash
# The Windows build under wine (part of bench/run, or alone with QEL_URL and QEL_TOKEN set):
# start-up of qel.exe next to a console program that only returns, and one request, with the
# wine server kept warm. Skipped when there is no Windows build (`make windows`).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win=${WINDOWS_BUILD:-$root/build-windows}
runs=${RUNS:-20}
if [[ ! -f $win/qel.exe || ! -x $win/wine-run ]]; then
  echo "No Windows build in $win: skipped."
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'int main(void) { return 0; }\n' >"$work/nothing.c"
x86_64-w64-mingw32-gcc-posix -O2 -s "$work/nothing.c" -o "$work/nothing.exe"
run="$win/wine-run"
"$run" "$work/nothing.exe"  # the wine server and wine's own processes up before measuring

echo "qel.exe from $win under $(/usr/lib/wine/wine64 --version) (through its wine-run), next to"
echo "a console program that only returns; the wine server warm."
echo
hyperfine --style none -N --warmup 3 --runs "$runs" --export-markdown "$work/w.md" \
  -n 'qel.exe version' "$run $win/qel.exe version" \
  -n 'minimal console program' "$run $work/nothing.exe" \
  -n 'qel.exe show 1 (one request, WinHTTP)' "$run $win/qel.exe show 1" >/dev/null 2>&1
cat "$work/w.md"

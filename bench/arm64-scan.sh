#!/usr/bin/env bash
# The JSON scanner on arm64, counted in instructions rather than timed (qemu's timing says
# nothing of a real ARM core): bench/scan_insns.cpp built against the arm64 build twice, with
# the NEON searches and with the byte-at-a-time ones (QEL_SCAN_SCALAR), each pass run under
# qemu with one instruction per translated block and every block's execution logged, so that
# the log's lines are the instructions executed. What making the document costs (the pass
# "none") is taken off; the rest is divided by the document's size.
# usage: bench/arm64-scan.sh [TASKS]   (default 300 tasks, about 250 KB)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arm=${ARM64_BUILD:-$root/build-arm64}
tasks=${1:-300}
[[ -f $arm/libqelcore.a ]] || { echo "No arm64 build in $arm (make arm64)." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for variant in neon scalar; do
  flags=()
  [[ $variant == scalar ]] && flags=(-DQEL_SCAN_SCALAR)
  # The JSON layer compiled again with the harness, so that its searches are the variant's;
  # the rest comes from the build.
  aarch64-linux-gnu-g++ -std=c++23 -O3 -DNDEBUG "${flags[@]}" -I"$root/src" -I"$root/bench" \
    -isystem "$arm/host-headers" "$root/bench/scan_insns.cpp" "$root"/src/base/json/*.cpp \
    "$arm/libqelcore.a" "$arm/libqelfmt.a" -static-libstdc++ -static-libgcc -o "$work/$variant"
done

count() {  # VARIANT OP: instructions executed
  qemu-aarch64 -L / -singlestep -d exec,nochain -D /dev/fd/3 "$work/$1" "$tasks" "$2" \
    3>&1 >/dev/null | grep -c '^Trace'
}
bytes=$(qemu-aarch64 -L / "$work/neon" "$tasks" none)
echo "instructions per byte of a $bytes-byte view, arm64 (qemu $(qemu-aarch64 --version | sed -n 's/.*version \([^ ]*\).*/\1/p'))"
echo
echo "| pass | byte at a time | NEON | saved |"
echo "|---|---|---|---|"
base_scalar=$(count scalar none)
base_neon=$(count neon none)
for op in validate reindent compact walk; do
  s=$(( $(count scalar "$op") - base_scalar ))
  n=$(( $(count neon "$op") - base_neon ))
  awk -v op="$op" -v s="$s" -v n="$n" -v b="$bytes" \
    'BEGIN { printf "| %s | %.2f | %.2f | %.0f%% |\n", op, s / b, n / b, 100 * (s - n) / s }'
done

# Shared by the packaging tests: a scratch directory, failures that name what was expected,
# and installs into a DESTDIR that leave the build tree's manifest as it was.

set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
scratch=$(mktemp -d)
failures=0
cleanups=()

cleanup() {
  local c
  for c in "${cleanups[@]}"; do eval "$c" || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_eq WHAT WANT GOT
expect_eq() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' >&2 || true
  fi
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
  fi
  echo ok
}

# install_into DEST PREFIX: the build's install rules, stripped, under DEST.
install_into() {
  local manifest=$build/install_manifest.txt
  local saved=$scratch/manifest.saved
  rm -f "$saved"
  [ -f "$manifest" ] && cp -p "$manifest" "$saved"
  DESTDIR=$1 cmake --install "$build" --prefix "$2" --strip >/dev/null
  cp "$manifest" "$scratch/manifest.$(basename "$1")"
  if [ -f "$saved" ]; then cp -p "$saved" "$manifest"; else rm -f "$manifest"; fi
}

# Starts the stand-in service with its demo data; sets QEL_URL and QEL_TOKEN.
start_service() {
  local out=$scratch/service.out
  "$build/qel-devserver" --demo >"$out" 2>"$scratch/service.err" &
  local pid=$!
  cleanups+=("kill $pid 2>/dev/null; wait $pid 2>/dev/null")
  local i
  for i in $(seq 100); do
    grep -qs '^token ' "$out" && break
    sleep 0.05
  done
  QEL_URL=$(sed -n 's/^url //p' "$out")
  QEL_TOKEN=$(sed -n 's/^token //p' "$out")
  [ -n "$QEL_TOKEN" ] || { echo "the stand-in service did not start" >&2; exit 1; }
  export QEL_URL QEL_TOKEN
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

#!/usr/bin/env bash
# A large view: `qel ls --json` and `qel ls` of one response of about 17 MB (20,000 tasks due
# today, unpaged), side by side with curl (the floor for fetching it) and curl | jq (what a
# user would do instead), plus the peak memory of qel.
#
#   bench/large_view.sh                 # after `cmake --preset release && cmake --build --preset release`
#   TASKS=5000 RUNS=5 DEV_RUNS=2 bench/large_view.sh
#   BUILD_DIR=build bench/large_view.sh
#   ROUNDS=replay bench/large_view.sh   # only the replay round (the stand-in is slow to answer)
#   BEFORE=/tmp/qel-old bench/large_view.sh   # another qel measured in the same runs, as "before:"
#   ROUNDS=paced RATE=100 bench/large_view.sh  # the replay sent at 100 MB/s, as over a network
#
# Needs hyperfine, curl, jq and GNU time (/usr/bin/time). Two rounds:
#   1. against qel-devserver seeded with the tasks (DEV_RUNS runs each). qel asks for a
#      compressed answer, and curl is run with --compressed to match; the stand-in then gzips it;
#   2. against a replay of the same response by a plain static file server (python3, RUNS runs
#      each), which answers at once and uncompressed: the round that shows what qel itself
#      costs. Skipped without python3.
#   3. (ROUNDS=paced) the same replay sent at RATE MB/s (default 100), as a fast network would
#      bring it: the round that shows what is left for qel to do after the last byte.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tasks=${TASKS:-20000}
runs=${RUNS:-10}
devRuns=${DEV_RUNS:-3}
rounds=${ROUNDS:-devserver replay}
build=${BUILD_DIR:-}
if [[ -z $build ]]; then
  for b in build-release build; do
    if [[ -x $root/$b/qel && -x $root/$b/qel-devserver ]]; then
      build=$b
      break
    fi
  done
fi
[[ -n $build ]] || { echo "large_view: build qel and qel-devserver first (build-release or build)" >&2; exit 2; }
[[ $build = /* ]] || build=$root/$build
qel=$build/qel
devserver=$build/qel-devserver
for tool in hyperfine curl jq /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "large_view: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Started as a child of this script and ended by its own id.
"$devserver" --tasks "$tasks" >"$work/devserver.out" 2>"$work/devserver.err" &
pids+=($!)
for _ in $(seq 1 600); do
  grep -q '^token ' "$work/devserver.out" 2>/dev/null && break
  kill -0 "${pids[0]}" 2>/dev/null || { cat "$work/devserver.err" >&2; exit 1; }
  sleep 0.1
done
url=$(awk '$1 == "url" {print $2}' "$work/devserver.out")
token=$(awk '$1 == "token" {print $2}' "$work/devserver.out")
[[ -n $url && -n $token ]] || { echo "large_view: the stand-in did not start" >&2; exit 1; }

# The token stays out of argument lists: curl reads the header from a private file.
umask 077
printf 'Authorization: Bearer %s\n' "$token" >"$work/auth"
export QEL_TOKEN=$token XDG_CONFIG_HOME=$work/config HOME=$work

body=$work/replay/api/v1/views/today
mkdir -p "$(dirname "$body")"
curl -sf -H @"$work/auth" "$url/api/v1/views/today" -o "$body"
size=$(wc -c <"$body")
count=$(jq '.data | length' "$body")
# A tag that some of the tasks have: the today view does not filter by tags, so qel narrows on
# the client (and asks the list view for one row to have the name checked).
tag=$(jq -r '[.data[].tags[]?.name] | first // empty' "$body")
[[ -n $tag ]] || { echo "large_view: no task of the view has a tag" >&2; exit 1; }
kept=$(jq --arg t "$tag" '[.data[] | select(any(.tags[]?; .name == $t))] | length' "$body")
curl -sf -H @"$work/auth" -G --data-urlencode "tag[]=$tag" --data-urlencode per=1 \
  "$url/api/v1/views/list" -o "$(dirname "$body")/list"
echo "view: $count tasks in one response of $size bytes ($((size / 1000000)) MB); $kept tagged $tag"
echo "machine: $(nproc) cores, $(uname -sr); $(date -u +%Y-%m-%dT%H:%MZ)"

round() {
  local name=$1 base=$2 n=$3 strict=$4
  local results=$work/${name//[^A-Za-z0-9]/_}.json
  export QEL_URL=$base
  local view=$base/api/v1/views/today
  local ignore=()
  # The stand-in may take longer than qel's 30-second time-out on a busy machine: the round
  # goes on and says so.
  [[ $strict == strict ]] || ignore=(--ignore-failure)
  local before=()
  if [[ -n ${BEFORE:-} ]]; then
    before=(-n 'before: qel ls --json' "$BEFORE ls --json" -n 'before: qel ls' "$BEFORE ls"
      -n "before: qel ls --json --tag $tag" "$BEFORE ls --json --tag $tag")
  fi
  echo
  echo "## $name ($base)"
  hyperfine --style basic "${ignore[@]}" --warmup 1 --runs "$n" --export-json "$results" \
    "${before[@]}" \
    -n 'qel ls --json' "$qel ls --json" \
    -n 'qel ls' "$qel ls" \
    -n "qel ls --json --tag $tag" "$qel ls --json --tag $tag" \
    -n 'curl -o /dev/null' "curl -s -H @$work/auth $view -o /dev/null" \
    -n 'curl --compressed -o /dev/null' "curl -s --compressed -H @$work/auth $view -o /dev/null" \
    -n 'curl | jq .' "curl -s -H @$work/auth $view | jq ." >/dev/null
  # Wall time, and the processor time of each command (less disturbed by a busy machine).
  # The ratios are to curl's plain transfer of the same answer, measured in the same run: of
  # the means, and of the fastest runs (what the machine allows when nothing else disturbs it).
  jq -r '(.results[] | select(.command == "curl -o /dev/null")) as $curl |
    "| command | mean wall | x curl | min wall | x curl (min) | user | system |",
    "|:---|---:|---:|---:|---:|---:|---:|",
    (.results[] | "| `\(.command | gsub("[|]"; "\\|"))` | \(.mean * 1000 | round) ms | \(.mean / $curl.mean * 10 | round / 10) | \(.min * 1000 | round) ms | \(.min / $curl.min * 10 | round / 10) | \(.user * 1000 | round) ms | \(.system * 1000 | round) ms |" +
      (if any(.exit_codes[]; . != 0) then " some runs failed" else "" end))' \
    "$results"
  local label bin
  for label in ${BEFORE:+before} qel; do
    bin=$qel
    [[ $label == before ]] && bin=$BEFORE
    for cmd in "ls --json" "ls" "ls --json --tag $tag"; do
      # shellcheck disable=SC2086
      /usr/bin/time -v "$bin" $cmd >/dev/null 2>"$work/time"
      local kb
      kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
      awk -v cmd="$cmd:" -v kb="$kb" -v size="$size" -v who="${label/qel/}" \
        'BEGIN { printf "peak memory, %sqel %-24s %6d KB (%.1f x the response)\n", (who == "" ? "" : who ": "), cmd, kb, kb * 1024 / size }'
    done
  done
}

if [[ $rounds == *devserver* ]]; then
  round devserver "$url" "$devRuns" lenient
fi

if [[ $rounds == *replay* ]] && command -v python3 >/dev/null; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server --bind 127.0.0.1 --directory "$work/replay" "$port" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/api/v1/views/today" && break
    sleep 0.1
  done
  round replay "http://127.0.0.1:$port" "$runs" strict
fi

if [[ $rounds == *paced* ]] && command -v python3 >/dev/null; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 - "$work/replay" "$port" "${RATE:-100}" >/dev/null 2>&1 <<'PY' &
import http.server, os, sys, time
root, port, rate = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]) * 1e6
class Paced(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        try:
            data = open(os.path.join(root, self.path.split("?")[0].lstrip("/")), "rb").read()
        except OSError:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        start, step = time.monotonic(), 64 * 1024
        for i in range(0, len(data), step):
            self.wfile.write(data[i:i + step])
            time.sleep(max(0.0, start + (i + step) / rate - time.monotonic()))
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Paced).serve_forever()
PY
  pids+=($!)
  for _ in $(seq 1 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/api/v1/views/list" && break
    sleep 0.1
  done
  round "paced at ${RATE:-100} MB/s" "http://127.0.0.1:$port" "$runs" strict
fi

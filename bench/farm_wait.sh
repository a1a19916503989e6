#!/usr/bin/env bash
# The processor time kerno-farm takes while it waits for a tally: a scheduler and one worker on
# 127.0.0.1, a log that is a FIFO no one writes, and kerno-farm's user and system time over
# --seconds of its wait (after its start), read from /proc. Then the same for the worker
# process, whose task watches its kerno-batch meanwhile.
#
#   bench/farm_wait.sh [--seconds 30] [--build DIR] [--farm KERNO-FARM]
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=30
build=
farm=
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --farm) farm=$2; shift 2 ;;
    -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "farm_wait.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
. "$repo/bench/bench_tools.sh"
bench_tools "$repo"
if [ -z "$farm" ]; then
  farm=$build/farm/kerno-farm
  [ -x "$farm" ] || cmake --build "$build" --target kerno-farm >/dev/null
fi

work=$(mktemp -d /tmp/kerno-farm-wait.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
/usr/bin/python3 -m distributed.cli.dask_scheduler --host 127.0.0.1 --port 0 --no-dashboard \
  --scheduler-file "$work/scheduler.json" >"$work/scheduler.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/scheduler.json" ] && break; sleep 0.1; done
address=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["address"])' \
  "$work/scheduler.json")
/usr/bin/python3 -m distributed.cli.dask_worker "$address" --name w --nthreads 1 --no-nanny \
  --no-dashboard --host 127.0.0.1 --local-directory "$work/dask" >"$work/worker.log" 2>&1 &
worker=$!
pids+=($worker)
mkfifo "$work/quiet.log"
sleep 5  # the worker joins

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
"$farm" --scheduler "$address" --report "$work/r.html" --all "w:$work/quiet.log" &
client=$!
pids+=($client)
sleep 5  # kerno-farm has started and waits
hz=$(getconf CLK_TCK)
client_before=$(ticks "$client")
worker_before=$(ticks "$worker")
sleep "$seconds"
client_after=$(ticks "$client")
worker_after=$(ticks "$worker")
awk -v c=$((client_after - client_before)) -v w=$((worker_after - worker_before)) \
    -v hz="$hz" -v s="$seconds" 'BEGIN {
  printf "kerno-farm: %.2f s of processor time in %d s of waiting (%.2f %% of a core)\n",
    c / hz, s, 100 * c / hz / s
  printf "its worker: %.2f s of processor time in %d s (%.2f %% of a core)\n",
    w / hz, s, 100 * w / hz / s
}'

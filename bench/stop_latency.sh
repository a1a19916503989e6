#!/usr/bin/env bash
# How soon kerno-batch ends after SIGTERM, wherever its run is: on a log of many distinct names
# (5,000,000 by default, each its own page and host, about 500 MB), for --all --top all and
# --catalogue on one and on eight workers, the signal is sent at steps of --step seconds from
# the start until a run ends before it. Prints, for each command, the signal's times, the time
# from each signal to the exit and the exit statuses (143: stopped; 0: the run had ended), and
# checks that a stopped run left the earlier report and no temporary file.
#
#   bench/stop_latency.sh [--dir DIR] [--names 5000000] [--step 0.3] [--build DIR]
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/.." && pwd)
dir=/tmp
names=5000000
step=0.3
build=$repo/build

while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    --names) names=$2; shift 2 ;;
    --step) step=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "stop_latency.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
batch=$build/cli/kerno-batch
[ -x "$batch" ] || { echo "stop_latency.sh: $batch is missing; build it first" >&2; exit 1; }

log=$dir/kerno-stop-$names.log
if [ ! -s "$log" ]; then
  awk -v n="$names" 'BEGIN { for (i = 0; i < n; i++)
    printf "h%d.n%d.example.com - - [16/Jun/2000:10:00:00 +0900] \"GET /page%d.html HTTP/1.0\" 200 100\n",
      i, i % 1000, i }' > "$log"
fi
work=$(mktemp -d "$dir/kerno-stop.XXXXXX")
trap 'rm -rf "$work"' EXIT
now() { date +%s%N; }

for command in "--all --top all" "--catalogue"; do
  for jobs in 1 8; do
    line="$command --jobs $jobs:"
    delay=$step
    while :; do
      echo "earlier" > "$work/r.html"
      # shellcheck disable=SC2086
      "$batch" --log "$log" --report "$work/r.html" $command --jobs "$jobs" --quiet \
        > /dev/null 2>&1 &
      pid=$!
      sleep "$delay"
      sent=$(now)
      kill -TERM "$pid" 2> /dev/null || true
      status=0
      wait "$pid" || status=$?
      ended=$(now)
      if [ "$status" = 0 ]; then
        line="$line $delay s: ended before;"
        break
      fi
      kept=yes
      [ "$(cat "$work/r.html")" = earlier ] || kept=no
      ls -A "$work" | grep -q '^\.kerno-' && kept="no (temporary file left)"
      line="$line $delay s: $(( (ended - sent) / 1000000 )) ms ($status, report kept: $kept);"
      delay=$(awk -v d="$delay" -v s="$step" 'BEGIN { print d + s }')
    done
    echo "$line"
  done
done

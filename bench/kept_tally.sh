#!/usr/bin/env bash
# The cost of a kept tally (--keep) against its floor, a run from the tally alone (--tally:
# load, rank, write the report), paired with farm-bench:
#   nothing new   a rotated set of eight .gz files (1 GiB of text, `split -n l/8`, gzip -6),
#                 all counted before: nothing is decompressed again
#   a day later   the set rotated once (the oldest deleted, the others renamed, yesterday's
#                 plain log, counted in full, compressed as access.log.1.gz): only that file is
#                 decompressed, beside the same floor and `igzip -dc` of that one file
#   grown         a 1 GiB plain log, counted, that grew by 10 MB
# Before timing, the set's old files are damaged in their middle (their size and first and
# last 4 KiB kept): a run that decompressed one of them would fail.
#
#   bench/kept_tally.sh [--dir DIR] [--build DIR] [--runs 7] [--jobs 0]
#
# The inputs are written once into DIR (default /tmp) and reused. Without --build the script
# builds its own Release tree in build-bench/. The figures are in bench/README.md.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/.." && pwd)
dir=/tmp
build=""
runs=7
jobs=0
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "kept_tally.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
. "$repo/bench/bench_tools.sh"
bench_tools "$repo"
command -v farm-bench >/dev/null || { echo "kept_tally.sh: farm-bench is missing" >&2; exit 1; }

base=$dir/kerno-kept
log=$base-1G.log
if [ ! -s "$log" ]; then
  "$make_log" --size 1G --seed 1 --output "$log.part"
  mv "$log.part" "$log"
fi

# Damages a compressed file's middle with zero bytes, keeping its size and its first and last
# 4 KiB.
damage() {
  local size
  size=$(stat -c %s "$1")
  dd if=/dev/zero of="$1" bs=4096 seek=1 count=$(((size - 8192) / 4096)) conv=notrunc \
    status=none
}

paired() {  # paired LABEL 'A' 'B': the median ratio A/B of paired runs
  echo "== $1"
  farm-bench -n "$runs" --timeout 1200 --vs "$3" -- sh -c "$2"
}

kept_run() {  # kept_run FOLDER: the kept command over the folder's rotated set
  echo "exec $batch --keep $1/k.tally --rotated $1/access.log --report $1/k.html --all --jobs $jobs --quiet"
}
floor_run() {
  echo "$batch --tally $1/k.tally --report $1/t.html --all --jobs $jobs"
}

# Eight .gz files of 128 MiB of text each, counted once.
set8=$base-set
rm -rf "$set8" && mkdir -p "$set8"
(cd "$set8" && split -n l/9 -d -a 1 "$log" part.)
for n in 1 2 3 4 5 6 7 8; do
  gzip -6 -c "$set8/part.$((8 - n))" >"$set8/access.log.$n.gz"
done
mv "$set8/part.8" "$set8/today.log"
rm -f "$set8"/part.*
: >"$set8/access.log"
sh -c "$(kept_run "$set8")"
for n in 1 2 3 4 5 6 7 8; do damage "$set8/access.log.$n.gz"; done
paired "nothing new on eight .gz (1 GiB), against the tally alone" \
  "$(kept_run "$set8")" "$(floor_run "$set8")"

# A day later: yesterday's log (the ninth part), counted in full as it grew, is rotated and
# compressed; the oldest file goes.
cp "$set8/today.log" "$set8/access.log"
sh -c "$(kept_run "$set8")"
rm "$set8/access.log.8.gz"
for n in 7 6 5 4 3 2 1; do mv "$set8/access.log.$n.gz" "$set8/access.log.$((n + 1)).gz"; done
gzip -6 -c "$set8/access.log" >"$set8/access.log.1.gz"
: >"$set8/access.log"
rm -rf "$set8-day" && cp -r "$set8" "$set8-day"
day=$set8-day
# Each timed run must find the rotation undone: the kept tally as it was before it.
cp "$day/k.tally" "$day/before.tally"
paired "a day later: the new .gz verified, against the tally alone" \
  "cp $day/before.tally $day/k.tally && $(kept_run "$day")" \
  "sh -c 'cp $day/before.tally $day/x.tally && $(floor_run "$day")'"
paired "a day later: the new .gz verified, against igzip -dc of it and the tally alone" \
  "cp $day/before.tally $day/k.tally && $(kept_run "$day")" \
  "sh -c 'igzip -dc $day/access.log.1.gz >/dev/null && $(floor_run "$day")'"

# A 1 GiB plain log that grew by 10 MB.
grown=$base-grown
rm -rf "$grown" && mkdir -p "$grown"
cp "$log" "$grown/access.log"
sh -c "$(kept_run "$grown")"
"$make_log" --size 10M --seed 2 >"$grown/more.log"
cp "$grown/k.tally" "$grown/before.tally"
paired "a 1 GiB log grown by 10 MB, against the tally alone" \
  "cp $grown/before.tally $grown/k.tally && truncate -s $(stat -c %s "$log") $grown/access.log && cat $grown/more.log >>$grown/access.log && $(kept_run "$grown")" \
  "sh -c 'cp $grown/before.tally $grown/x.tally && truncate -s $(stat -c %s "$log") $grown/access.log && cat $grown/more.log >>$grown/access.log && $(floor_run "$grown")'"

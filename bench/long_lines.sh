#!/usr/bin/env bash
# Peak resident size and wall time of kerno-batch --all on lines far longer than any a log
# should hold, each followed by ordinary lines: a decompression bomb of NUL bytes (four gzip
# members of 1 GiB of them, 4 MB on disk), a hole of 2 GiB of NUL bytes before the first line
# (a sparse file, as a rotation that copies and truncates leaves it when the server does not
# append), a line of 1 GiB (its user agent) and a content name of 512 MiB. For the bomb and
# the hole, whether the report equals that of the same log with a 1 MiB run of NUL bytes.
#
#   bench/long_lines.sh [--dir DIR] [--build DIR] [--runs 3] [--jobs "0 1"]
#
# The inputs are written once into DIR (default /tmp) and reused. Without --build the script
# builds its own Release tree in build-bench/. The figures and what sets them are in
# bench/README.md.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/.." && pwd)
dir=/tmp
build=""
runs=3
jobs_list="0 1"
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs_list=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "long_lines.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
. "$repo/bench/bench_tools.sh"
bench_tools "$repo"
command -v gzip >/dev/null || { echo "long_lines.sh: gzip is missing" >&2; exit 1; }

base=$dir/kerno-long
# Ordinary lines after the long one; the first of them has a host of four labels, so that its
# key does not reach back into the run of NUL bytes before it.
if [ ! -s "$base-lines.log" ]; then
  { echo '192.168.10.5 - - [01/Jan/2000:10:00:00 +0900] "GET /first.html HTTP/1.0" 200 1'
    "$make_log" --size 4M --seed 1; } >"$base-lines.log.part"
  mv "$base-lines.log.part" "$base-lines.log"
fi
written() {  # written FILE COMMAND...: FILE made by COMMAND's standard output, once
  local file=$1
  shift
  if [ ! -s "$file" ]; then
    echo "writing $file ..." >&2
    "$@" >"$file.part"
    mv "$file.part" "$file"
  fi
}
zeros_gz() {  # zeros_gz MIB: a gzip member of that many MiB of NUL bytes
  head -c "$(($1 << 20))" /dev/zero | gzip -1 -n
}
bomb() {
  for _ in 1 2 3 4; do zeros_gz 1024; done
  gzip -1 -n -c "$base-lines.log"
}
small_bomb() { zeros_gz 1; gzip -1 -n -c "$base-lines.log"; }
hole() {  # hole BYTES FILE: a sparse run of NUL bytes, then the lines
  rm -f "$2" && truncate -s "$1" "$2" && cat "$base-lines.log" >>"$2"
}
written "$base-bomb.gz" bomb
written "$base-bomb-1M.gz" small_bomb
[ -s "$base-hole.log" ] || hole 2G "$base-hole.log"
[ -s "$base-hole-1M.log" ] || hole 1M "$base-hole-1M.log"
written "$base-line.log" bash -c '
  printf "%s" "10.0.0.1 - - [01/Jan/2000:10:00:00 +0900] \"GET /agent.html HTTP/1.0\" 200 1 \"-\" \""
  head -c 1G /dev/zero | tr "\0" x; printf "\"\n"; cat "$1"' line "$base-lines.log"
written "$base-name.log" bash -c '
  printf "%s" "10.0.0.1 - - [01/Jan/2000:10:00:00 +0900] \"GET /n"
  head -c 512M /dev/zero | tr "\0" n; printf ".html HTTP/1.0\" 200 1\n"; cat "$1"' name "$base-lines.log"

report=$dir/kerno-long-report.html
median() { sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }
# run LOG JOBS: the median wall time of `runs` runs and the largest peak resident size.
run() {
  local times=() peak=0 kib start end
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$peak_rss" "$dir/kerno-long-rss.txt" "$batch" --log "$1" --report "$report" --all \
      --jobs "$2" >/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
    kib=$(cat "$dir/kerno-long-rss.txt")
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$(printf '%s\n' "${times[@]}" | median) $((peak / 1024))"
}
same() {  # same LOG SHORT JOBS: whether the two reports are equal byte for byte
  "$batch" --log "$1" --report "$report.a" --all --jobs "$3" >/dev/null
  "$batch" --log "$2" --report "$report.b" --all --jobs "$3" >/dev/null
  cmp -s "$report.a" "$report.b" && echo yes || echo NO
}

printf '%-40s %6s %10s %10s %14s\n' "--all on" "--jobs" "time ms" "peak MiB" "report as 1 MiB"
for jobs in $jobs_list; do
  read -r t m < <(run "$base-bomb.gz" "$jobs")
  printf '%-40s %6s %10s %10s %14s\n' "4 x 1 GiB NUL gzip members, then lines" "$jobs" "$t" "$m" \
    "$(same "$base-bomb.gz" "$base-bomb-1M.gz" "$jobs")"
  read -r t m < <(run "$base-hole.log" "$jobs")
  printf '%-40s %6s %10s %10s %14s\n' "2 GiB sparse hole, then lines" "$jobs" "$t" "$m" \
    "$(same "$base-hole.log" "$base-hole-1M.log" "$jobs")"
  read -r t m < <(run "$base-line.log" "$jobs")
  printf '%-40s %6s %10s %10s %14s\n' "a line of 1 GiB (its user agent)" "$jobs" "$t" "$m" "-"
  read -r t m < <(run "$base-name.log" "$jobs")
  printf '%-40s %6s %10s %10s %14s\n' "a content name of 512 MiB" "$jobs" "$t" "$m" "-"
done
rm -f "$report" "$report.a" "$report.b" "$dir/kerno-long-rss.txt"

#!/usr/bin/env bash
# Whole-process benchmark of kerno-batch on a generated log (all cores, one core, and two
# processors as on a two-core machine), beside wc -l, cat and the peers a user might pick
# instead (mawk, GoAccess), and on compressed copies of the same log, each beside its
# decompressor's own tool to /dev/null: gzip (igzip -dc, and zcat FILE | wc -l), zstd (zstd
# -dc), xz (xz -dc), bzip2 (bzip2 -dc), and a rotated set of eight gzip files of the same text
# in all (igzip -dc of the eight in sequence; kerno-batch on all cores and on two processors).
# Prints a table of median wall times, their ratio to wc -l on the plain file, the throughput
# in bytes of the log's text, the ratios of kerno-batch to the decompressors, and kerno-batch's
# peak resident size.
#
#   bench/run_bench.sh [--dir DIR] [--size 1G] [--seed 1] [--format combined|common]
#                      [--runs 5] [--peer-runs 1] [--build DIR] [--no-install] [--reread]
#                      [--slow-size 128M]
#
# The log and its compressed copies are written once into DIR (default /tmp) and reused by later
# runs with the same size, seed and format. A common-format log has about twice the lines of a
# combined one of the same size, so it weighs the work done per line twice as much. Without
# --build the script builds its own Release tree in build-bench/.
# How the log's pages lie in the page cache moves every figure, wc -l's too: a file just
# written is cached in small pages, one read back from disk often in huge ones, which are
# faster to copy and to map. --reread drops the log's cached pages and reads them back first,
# so that the log is cached as one read from disk.
# xz and bzip2 decompress a GiB in tens of seconds: their rows read the log's first
# --slow-size bytes (whole lines) instead, compressed alike.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/.." && pwd)
dir=/tmp
size=1G
seed=1
format=combined
runs=5
peer_runs=1
build=""
install=1
reread=0
slow_size=128M

while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --format) format=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --peer-runs) peer_runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-install) install=0; shift ;;
    --reread) reread=1; shift ;;
    --slow-size) slow_size=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run_bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

. "$repo/bench/bench_tools.sh"
bench_tools "$repo"
for tool in "$batch" "$make_log"; do
  [ -x "$tool" ] || { echo "run_bench.sh: $tool is missing; build it first" >&2; exit 1; }
done

# The peers and the decompressors' tools come from Debian's packages: scripts/deps installs the
# decompressors' tools, not the peers (mawk, GoAccess), which are installed here unless
# --no-install.
if [ "$install" = 1 ]; then
  missing=()
  for p in mawk goaccess; do command -v "$p" >/dev/null || missing+=("$p"); done
  command -v igzip >/dev/null || missing+=(isal)
  command -v zstd >/dev/null || missing+=(zstd)
  command -v xz >/dev/null || missing+=(xz-utils)
  command -v bzip2 >/dev/null || missing+=(bzip2)
  if [ ${#missing[@]} -gt 0 ] && command -v apt-get >/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "installing ${missing[*]} ..." >&2
    { $sudo apt-get update && DEBIAN_FRONTEND=noninteractive \
        $sudo apt-get install -y --no-install-recommends "${missing[@]}"; } >/dev/null ||
      echo "run_bench.sh: could not install ${missing[*]}; going on without" >&2
  fi
fi

case "$format" in
  combined) log=$dir/kerno-bench-$size-seed$seed.log ;;
  common) log=$dir/kerno-bench-$size-seed$seed-common.log ;;
  *) echo "run_bench.sh: --format is combined or common" >&2; exit 2 ;;
esac
if [ ! -s "$log" ]; then
  echo "writing $log ..." >&2
  "$make_log" --size "$size" --seed "$seed" --format "$format" --output "$log.part"
  mv "$log.part" "$log"
fi
gz=$log.gz
if [ ! -s "$gz" ]; then
  echo "writing $gz ..." >&2
  gzip -6 -n -c "$log" >"$gz.part"
  mv "$gz.part" "$gz"
fi
# The same text as other formats and as a rotated set of eight gzip files; xz and bzip2 of its
# first --slow-size bytes.
written() {  # written FILE COMMAND...: FILE made by COMMAND's standard output, once
  local file=$1
  shift
  if [ ! -s "$file" ]; then
    echo "writing $file ..." >&2
    "$@" >"$file.part"
    mv "$file.part" "$file"
  fi
}
written "$log.zst" zstd -q -3 -T0 -c "$log"
slow=$log.first-$slow_size
written "$slow" bash -c 'head -c "$1" "$2" | sed "\$d"' head "$slow_size" "$log"
written "$slow.xz" xz -6 -T0 -c "$slow"
written "$slow.bz2" bzip2 -9 -c "$slow"
set_parts=()
for k in 1 2 3 4 5 6 7 8; do set_parts+=("$log.part$k.gz"); done
if [ ! -s "${set_parts[7]}" ]; then
  echo "writing the eight files of ${log}.part*.gz ..." >&2
  split -n l/8 -d -a 1 "$log" "$log.split"
  for k in 1 2 3 4 5 6 7 8; do
    gzip -6 -n -c "$log.split$((k - 1))" >"$log.part$k.gz.part"
    mv "$log.part$k.gz.part" "$log.part$k.gz"
    rm -f "$log.split$((k - 1))"
  done
fi
set_logs=()
for part in "${set_parts[@]}"; do set_logs+=(--log "$part"); done

if [ "$reread" = 1 ]; then
  dd if="$log" iflag=nocache count=0 status=none
  cat "$log" >/dev/null
fi
bytes=$(stat -L -c %s "$log")
gz_bytes=$(stat -L -c %s "$gz")
work=$(mktemp -d "$dir/kerno-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# An awk program doing the all-contents job: count the GET requests for "/" or for a path
# with a dot, no .gif/.jpg after "GET ", no " 404 -", by content and by the host's last
# three labels, and print each top 50.
awk_program='
{
  g = index($0, "GET "); if (!g) next
  if (index($0, " 404 -")) next
  rest = tolower(substr($0, g + 1))
  if (index(rest, ".gif") || index(rest, ".jpg")) next
  h = index($0, " HTTP/"); if (h <= g + 4) next
  path = substr($0, g + 4, h - g - 4)
  if (path != "/" && !index(path, ".")) next
  contents[path]++
  e = index($0, " - - "); if (e < 2) next
  host = substr($0, 1, e - 1)
  n = split(host, label, ".")
  if (n < 2) next
  hosts[n == 2 ? host : label[n - 2] "." label[n - 1] "." label[n]]++
}
END {
  for (k in contents) print contents[k] "\t" k | "sort -rn | head -50"
  close("sort -rn | head -50")
  for (k in hosts) print hosts[k] "\t" k | "sort -rn | head -50"
}'

labels=()
commands=()
peer=()
yardstick=()  # for a row on a compressed log, the row of its decompressor's tool
add() {  # add LABEL IS_PEER COMMAND...
  labels+=("$1")
  peer+=("$2")
  yardstick+=("")
  shift 2
  commands+=("$(printf '%q ' "$@")")
}
# add_beside TOOL_ROW LABEL COMMAND...: a kerno-batch row on a compressed log, beside the row
# of its decompressor's tool.
add_beside() {
  local tool=$1
  shift
  add "$1" 0 "${@:2}"
  yardstick[${#yardstick[@]} - 1]=$tool
}
add "wc -l" 0 wc -l "$log"
add "cat" 0 cat "$log"
for jobs in 0 1; do
  tag=$([ "$jobs" = 0 ] && echo "all cores" || echo "--jobs 1")
  add "kerno-batch --all --top 50, $tag" 0 \
    "$batch" --log "$log" --report "$work/all.html" --all --top 50 --jobs "$jobs"
  add "kerno-batch --main-page, $tag" 0 \
    "$batch" --log "$log" --report "$work/main.html" --main-page --jobs "$jobs"
  add "kerno-batch --catalogue, $tag" 0 \
    "$batch" --log "$log" --report "$work/names.txt" --catalogue --jobs "$jobs"
done
# Every row of both rankings, and the same with the JSON of the results beside the report:
# what the JSON adds is the difference of the two.
add "kerno-batch --all --top all" 0 \
  "$batch" --log "$log" --report "$work/every.html" --all --top all
add "kerno-batch --all --top all --json" 0 \
  "$batch" --log "$log" --report "$work/every-json.html" --json "$work/every.json" --all --top all
# Many more workers than cores: the peak resident size must not grow with their number.
add "kerno-batch --all --top 50, --jobs 64" 0 \
  "$batch" --log "$log" --report "$work/all64.html" --all --top 50 --jobs 64
add "kerno-batch --catalogue, --jobs 64" 0 \
  "$batch" --log "$log" --report "$work/names64.txt" --catalogue --jobs 64
# Two processors, as on a two-core machine: the process may use CPUs 0 and 1 only, and
# kerno-batch starts a worker for each.
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
  add "kerno-batch --all --top 50, 2 processors" 0 taskset -c 0,1 \
    "$batch" --log "$log" --report "$work/all2.html" --all --top 50
  add "kerno-batch --main-page, 2 processors" 0 taskset -c 0,1 \
    "$batch" --log "$log" --report "$work/main2.html" --main-page
  add "kerno-batch --catalogue, 2 processors" 0 taskset -c 0,1 \
    "$batch" --log "$log" --report "$work/names2.txt" --catalogue
fi
add "zcat FILE.gz | wc -l" 0 bash -c 'zcat "$1" | wc -l' zcat "$gz"
add "igzip -dc FILE.gz" 0 bash -c 'igzip -dc "$1" >/dev/null' igzip "$gz"
add_beside $((${#labels[@]} - 1)) "kerno-batch --all --top 50 on FILE.gz" \
  "$batch" --log "$gz" --report "$work/all-gz.html" --all --top 50
add "zstd -dc FILE.zst" 0 bash -c 'zstd -q -dc "$1" >/dev/null' zstd "$log.zst"
add_beside $((${#labels[@]} - 1)) "kerno-batch --all --top 50 on FILE.zst" \
  "$batch" --log "$log.zst" --report "$work/all-zst.html" --all --top 50
add "igzip -dc of the 8 in sequence" 0 bash -c 'igzip -dc "$@" >/dev/null' igzip "${set_parts[@]}"
set_tool=$((${#labels[@]} - 1))
add_beside $set_tool "kerno-batch --all on 8 .gz, all cores" \
  "$batch" "${set_logs[@]}" --report "$work/all-set.html" --all --top 50
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
  add_beside $set_tool "kerno-batch --all on 8 .gz, 2 processors" taskset -c 0,1 \
    "$batch" "${set_logs[@]}" --report "$work/all-set2.html" --all --top 50
fi
add "xz -dc FIRST.xz" 0 bash -c 'xz -dc "$1" >/dev/null' xz "$slow.xz"
add_beside $((${#labels[@]} - 1)) "kerno-batch --all --top 50 on FIRST.xz" \
  "$batch" --log "$slow.xz" --report "$work/all-xz.html" --all --top 50
add "bzip2 -dc FIRST.bz2" 0 bash -c 'bzip2 -dc "$1" >/dev/null' bzip2 "$slow.bz2"
add_beside $((${#labels[@]} - 1)) "kerno-batch --all --top 50 on FIRST.bz2" \
  "$batch" --log "$slow.bz2" --report "$work/all-bz2.html" --all --top 50
if command -v mawk >/dev/null; then
  add "mawk (the all-contents job)" 1 mawk "$awk_program" "$log"
fi
if command -v goaccess >/dev/null; then
  add "goaccess" 1 goaccess "$log" --log-format="${format^^}" --no-global-config \
    -o "$work/goaccess.html"
fi

declare -A times rss
# One timed run of command i; the wall time goes into times[i], the peak size (KiB) of
# kerno-batch into rss[i].
measure() {
  local i=$1 start end kib
  start=$EPOCHREALTIME
  if [ -x /usr/bin/time ]; then
    eval "/usr/bin/time -v -o '$work/time.txt' ${commands[$i]}" >/dev/null 2>"$work/err.txt" ||
      { echo "run_bench.sh: '${labels[$i]}' failed:" >&2; cat "$work/err.txt" >&2; exit 1; }
    end=$EPOCHREALTIME
    kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  else
    eval "'$peak_rss' '$work/rss.txt' ${commands[$i]}" >/dev/null 2>"$work/err.txt" ||
      { echo "run_bench.sh: '${labels[$i]}' failed:" >&2; cat "$work/err.txt" >&2; exit 1; }
    end=$EPOCHREALTIME
    kib=$(cat "$work/rss.txt")
  fi
  times[$i]+="$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}') "
  if [ "${rss[$i]:-0}" -lt "$kib" ]; then rss[$i]=$kib; fi
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {
  print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cat "$log" "$gz" "$log.zst" "$slow.xz" "$slow.bz2" "${set_parts[@]}" >/dev/null  # warm the cache
for ((r = 1; r <= runs; r++)); do
  echo "round $r of $runs ..." >&2
  for i in "${!commands[@]}"; do
    if [ "${peer[$i]}" = 1 ] && [ "$r" -gt "$peer_runs" ]; then continue; fi
    measure "$i"
  done
done

wc_median=$(median <<<"${times[0]}")
printf 'log: %s, %s bytes, %s lines, %s format\n' "$log" "$bytes" \
  "$(wc -l <"$log")" "$format"
printf 'gzip copy: %s, %s bytes (MB/s below counts the text'"'"'s bytes for it too)\n' "$gz" \
  "$gz_bytes"
printf 'zstd copy: %s bytes; the set: 8 gzip files, %s bytes; xz and bzip2 (FIRST): the first %s\n' \
  "$(stat -L -c %s "$log.zst")" "$(cat "${set_parts[@]}" | wc -c)" "$slow_size"
printf 'machine: %s cores, %s\n' "$(nproc)" "$(uname -sr)"
printf '%-42s %6s %10s %9s %10s\n' "command" "runs" "median s" "x wc -l" "MB/s"
for i in "${!commands[@]}"; do
  [ -n "${times[$i]:-}" ] || continue  # a peer left out by --peer-runs 0
  m=$(median <<<"${times[$i]}")
  n=$(wc -w <<<"${times[$i]}")
  awk -v l="${labels[$i]}" -v n="$n" -v m="$m" -v w="$wc_median" -v b="$bytes" \
    'BEGIN {printf "%-42s %6d %10.3f %9.2f %10.0f\n", l, n, m, m / w, b / m / 1e6}'
done
echo
printf '%-42s %14s\n' "kerno-batch on a compressed log" "x its tool"
for i in "${!commands[@]}"; do
  t=${yardstick[$i]}
  [ -n "$t" ] && [ -n "${times[$i]:-}" ] || continue
  awk -v l="${labels[$i]}" -v m="$(median <<<"${times[$i]}")" -v y="$(median <<<"${times[$t]}")" \
    -v n="${labels[$t]}" 'BEGIN {printf "%-42s %14.2f  (%s)\n", l, m / y, n}'
done
echo
printf '%-42s %14s\n' "kerno-batch peak resident size" "MiB"
for i in "${!commands[@]}"; do
  case "${labels[$i]}" in
    kerno-batch*) awk -v l="${labels[$i]}" -v k="${rss[$i]}" \
      'BEGIN {printf "%-42s %14.1f\n", l, k / 1024}' ;;
  esac
done

#!/usr/bin/env bash
# Writes the seed corpus of the fuzz targets into corpus/<target>/: slices of the real logs
# (when ../shared/logs is there) and the edge cases of the line scan, the host key, the line
# ends and the encoding, each in the input layout its target reads (see the targets' heads).
# The corpus is kept in git; run this again only to change it.
set -euo pipefail
cd "$(dirname "$0")"
logs=${KERNO_SHARED_LOGS:-../../../shared/logs}
out=corpus

# Edge cases as log text (printf escapes), one seed each.
declare -A cases=(
  [plain-request]='a.b.example.com - - [16/Jun/2000:10:00:00 +0900] "GET /index.html HTTP/1.0" 200 1234\n'
  [main-page]='h.example.com - - [16/Jun/2000:10:00:01 +0900] "GET / HTTP/1.0" 200 10\nh.example.com - - [17/Jun/2000:10:00:01 +0900] "GET /index.html HTTP/1.0" 200 10\n'
  [markers-only]=' - - \n - - [x:1] "GET / HTTP/1.0" 200 1\nh - - [1/Jan/2000:1] GET \nGET  HTTP/\n 404 -\n.gif.jpg.GIF\n'
  [cr-only]='a.b.c - - [1/Jan/2000:00:00:00 +0000] "GET /a.html HTTP/1.0" 200 1\ra.b.c - - [2/Jan/2000:00:00:00 +0000] "GET /b.html HTTP/1.0" 200 1\r'
  [mixed-line-ends]='a.b - - [1/J:1] "GET /a.html HTTP/1.0" 200 1\r\nc.d - - [2/J:1] "GET /b.html HTTP/1.0" 200 1\n\n\r\r\ne.f - - [3/J:1] "GET /c.html HTTP/1.0" 200 1\r\n\rlast - - [4/J:1] "GET /d.html HTTP/1.0" 200 1'
  [no-final-line-end]='x.y.z - - [1/Jan/2000:1] "GET /a.html HTTP/1.0" 200 1\nx.y.z - - [2/Jan/2000:1] "GET /a.html HTTP/1.0" 200 1'
  [lone-lead-bytes]='h.\x81 - - [1/J:1] "GET /a\x81 HTTP/1.0" 200 1 \x81\n\x83GET /x.html HTTP/1.0\n\x83\x40GET /y.html HTTP/1.0\nh.j - - [2/J:1] "GET /z.html HTTP/1.0" 200 1\x9f\n'
  [get-inside-character]='h.a.b - - [1/J:1] "\x83GET /a.html HTTP/1.0" 200 1\nh.a.b - - [1/J:1] "\x83\x83GET /b.html HTTP/1.0" 200 1\n\x88\x9f\x88\x9f\x40x - - [2/J:1]\n'
  [cp932-names]='\x83\x7a\x83\x58\x83\x67.\x93\xfa\x96\x7b.jp - - [16/Jun/2000:10:00:00 +0900] "GET /\x95\xb6\x8f\x91.html HTTP/1.0" 200 1\n\xb1\xb2.\xb3.\xb4 - - [1/J:1] "GET /\xb6\xc5.htm HTTP/1.0" 200 1\n'
  [invalid-cp932]='h.\x80\xa0\xfd\xfe\xff - - [1/J:1] "GET /\x85\x40.html HTTP/1.0" 200 1\nh.i.j - - [2/J:1] "GET /\xeb\x40\xfc\xfc.txt HTTP/1.0" 200 1\n'
  [nul-and-junk]='h.a\x00.b - - [1/J\x00:1] "GET /a\x00.html HTTP/1.0" 200 1\n\x00\x01\x02\x1b[0m\x7f\xff\xfe\n'
  [images-and-404]='h.a.b - - [1/J:1] "GET /a.GIF HTTP/1.0" 200 1\nh.a.b - - [1/J:1] "GET /b.Jpg HTTP/1.0" 200 1\nh.a.b - - [1/J:1] "GET /c.html HTTP/1.0" 200 1 "http://r/x.gif"\nimg.gif.jp - - [1/J:1] "GET /d.html HTTP/1.0" 200 1\nh.a.b - - [1/J:1] "GET /e.html HTTP/1.0" 404 -\nh.a.b - - [1/J:1] "GET /f.html HTTP/1.0" 404 1234\nh.a.b - - [1/J:1] "GET /g.png HTTP/1.0" 200 1\n'
  [request-paths]='h.a.b - - [1/J:1] "GET /docs/ HTTP/1.0" 200 1\nh.a.b - - [1/J:1] "GET /cgi-bin/count HTTP/1.0" 200 1\nh.a.b - - [1/J:1] "GET /cgi-bin/count.cgi?id=1&x=<b> HTTP/1.0" 200 1\nh.a.b - - [1/J:1] "GET  HTTP/1.0" 200 1\nh.a.b - - [1/J:1] "GET /a.html" 200 1\nh.a.b - - [1/J:1] "POST /p.html HTTP/1.0" 200 1\nh.a.b - - [1/J:1] "get /q.html HTTP/1.0" 200 1\n HTTP/1.0 GET /r.html\n'
  [letter-case]='H.A.B - - [1/J:1] "GET /A.html HTTP/1.0" 200 1\nh.a.b - - [1/J:1] "GET /a.html HTTP/1.0" 200 1\nh.a.b - - [1/J:1] "GET /a.html HTTP/1.0" 200 1\n'
  [host-labels]='a.b.c.d.e - - [1/J:1]\nb.c.d - - [1/J:1]\nc.d - - [1/J:1]\n192.168.10.5 - - [1/J:1]\n10.168.10.5 - - [1/J:1]\na.b.c. - - [1/J:1]\n.a - - [1/J:1]\nlocalhost - - [1/J:1]\na..b - - [1/J:1]\n1.2.3.4.5.6.7.8.9.10.11.12 - - [1/J:1]\n - - [1/J:1]\n. - - [1/J:1]\n'
  [date-stamps]='h - - [16/Jun/2000:10:00:00 +0900]\nnomarker:\n1234567:rest\nh - - [:]\nh - - [\x83\x40/x:1]\nh - - \x83\x40abc:1\nshort\n - - \n'
  [empty]=''
  [only-line-ends]='\n\r\n\r\r\n\n'
)

# Real log slices: file, first line, number of lines.
slices=(
  "elastic_apache_logs.log 1 4"
  "elastic_apache_logs.log 5850 4"
  "elastic_apache_logs.log 8898 3"
  "logparser_hackers-access.log 1 8"
  "logparser_hackers-access.log 17 2"
  "monitorware_access_log.log 1 5"
  "nasa_1995_random10k.log 1 4"
  "nasa_1995_random10k.log 404 3"
  "nasa_1995_random10k.log 164 4"
)

log_text() {  # the text of seed $1 on stdout
  case $1 in
    slice-*) local slice=${1#slice-}; set -- ${slice//:/ }
             sed -n "$2,$(($2 + $3 - 1))p" "$logs/$1" ;;
    *) printf "${cases[$1]}" ;;
  esac
}

seeds=("${!cases[@]}")
if [ -d "$logs" ]; then
  for s in "${slices[@]}"; do set -- $s; seeds+=("slice-$1:$2:$3"); done
fi

# Inputs that once broke an invariant are kept: the script only writes its own seeds.
mkdir -p "$out"/fuzz_line_scan "$out"/fuzz_log_reader "$out"/fuzz_run \
  "$out"/fuzz_list_order
for seed in "${seeds[@]}"; do
  name=${seed//[:.]/-}
  text=$(mktemp)
  log_text "$seed" > "$text"
  # Line scan: excluded text, searched text, the lines, flag byte 0.
  { printf 'example\\x/index.html\\x'; cat "$text"; printf '\x00'; } > "$out/fuzz_line_scan/$name"
  # Log reader: the bytes, no packing, the cut places, boundary offset, chunk size 7 and the
  # flag byte (one job, a plain file, one file).
  { cat "$text"; printf '\x00\x00\x00\x05\x00\x03\x00\x00\x00\x00\x00\x07\x00'; } > "$out/fuzz_log_reader/$name"
  # Run: target, excluded text, the log, the picked name, flag byte (TOP 10).
  { printf '/index.html\\xexample\\x'; cat "$text"; printf '\x01\x00'; } > "$out/fuzz_run/$name"
  rm -f "$text"
done

# Inputs that need their own layout.
printf 'a.b.c - - [1/J:1] "GET /a.html HTTP/1.0" 200 1\r\nd\re\n\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x16' \
  > "$out/fuzz_log_reader/pipe-three-jobs"
printf 'a\nb\r\nc\rd\n\x00\x00\x00\x09\x00\x04\x00\x00\x00\x00\x00\x03\x21' > "$out/fuzz_log_reader/two-files"
printf 'x - - [1/J:1] "GET /a.html HTTP/1.0" 200 1\n\x00\x00\x00\x00\x00\x00\x00\x11\x00\x00\x00\x00\xc8' \
  > "$out/fuzz_log_reader/across-block-boundary"
# Three files, packed by zstd (in two frames), xz and bzip2, read on two jobs: packing
# 0x8000 | 4 << 6 | 3 << 3 | 2, bytes low first.
printf 'a - - [1/J:1] "GET /a.html HTTP/1.0" 200 1\nb - - [2/J:1] "GET /b.html HTTP/1.0" 200 1\r\nc - - [3/J:1] "GET /c.html HTTP/1.0" 200 1\x1a\x81\x5b\x00\x2d\x00\x00\x00\x00\x00\x00\x00\x21' \
  > "$out/fuzz_log_reader/three-packings"
printf 'h.a.b - - [1/J:1] "GET /a.html HTTP/1.0" 200 1\nh.a.b - - [2/J:1] "GET / HTTP/1.0" 200 1\n' \
  | gzip -n -c > "$out/gzip-log"
for target in fuzz_log_reader fuzz_run; do
  pad=''
  [ "$target" = fuzz_log_reader ] && pad='\x00\x00'  # no packing
  { cat "$out/gzip-log"; printf "$pad"'\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02'; } > "$out/$target/gzip"
  { head -c 20 "$out/gzip-log"; printf "$pad"'\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'; } \
    > "$out/$target/gzip-truncated"
done
rm -f "$out/gzip-log"
# Typed texts: the main page, characters CP932 lacks, HTML specials, line ends, bytes that
# are no UTF-8. Arguments: name, target, excluded text (printf escapes), flag byte.
log='h.a.b - - [1/J:1] "GET / HTTP/1.0" 200 1\nh.a.b - - [1/J:1] "GET /a.cgi?x=1&y=<2> HTTP/1.0" 200 1\n'
typed_seed() {
  { printf "$2"; printf '\\x'; printf "$3"; printf '\\x'; printf "$log"; printf "\\x00$4"; } \
    > "$out/fuzz_run/$1"
}
typed_seed typed-main-page '' '' '\x06'
typed_seed typed-not-cp932 '\xe2\x80\x8b' '\xf0\x9f\x98\x80' '\x02'
typed_seed typed-html-specials 'x=1&y=<2>' '&amp;' '\x02'
typed_seed typed-line-ends 'a.b\n' '"\r' '\x02'
typed_seed typed-not-utf8 '\xff\xfe' '\xc3' '\x02'
typed_seed repeated-many-threads '' '' '\x3a'
# Two logs read as one: the cut after the first line (2 bytes), and at the very start.
typed_seed two-logs '' '' '\x00\x29\x00\x42'
typed_seed two-logs-first-empty '' '' '\x00\x00\x00\x42'
# The first of the two logs read through the tally saved of it (flag bit 7), the main page too.
typed_seed two-logs-through-tally '' '' '\x00\x29\x00\xc2'
typed_seed two-logs-through-tally-main-page '' '' '\x00\x29\x00\xc6'
typed_seed two-logs-first-empty-through-tally '' '' '\x00\x00\x00\xc2'
# The scan must not complete a marker with the padding bytes after a block (flag bit 1: the
# 64 bytes after the searched text are the padding).
{ printf '\\x\\xTP/'; head -c 61 /dev/zero; printf 'h - - GET /a.html HT\x02'; } \
  > "$out/fuzz_line_scan/marker-ends-in-padding"
# Long lists: request paths, one a line. Letter case, punctuation, digits, blanks, CP932
# (full-width letters among them) and bytes that are no CP932; then paths of a real log.
printf '/index\n/Index\n/INDEX\n/a&b<c>\n/\x83\x41\n/\xb1\n/\xff\n/ a\n/-a\n/_a\n/0\n/9\n/a b\n/\x82\x81\n/\x82\x60\n/A\n/a\n' \
  > "$out/fuzz_list_order/mixed-names"
if [ -d "$logs" ]; then
  sed -n '1,40p' "$logs/logparser_hackers-access.log" | awk '{print $7}' | sed 's/\.[^./]*$//' \
    > "$out/fuzz_list_order/slice-hackers-paths"
fi
# Saved tallies as kerno-batch writes them, of every kind, as they are (flag byte 0) and with
# their size and checksum set afresh (flag 1, which leaves a good file as it is); and lists of
# names to save and read back (flag bit 1, bits 2-3 the kind, bits 4-5 the parts).
batch=${KERNO_BATCH:-../../build/cli/kerno-batch}
mkdir -p "$out"/fuzz_tally_file
if [ -x "$batch" ]; then
  printf "$log" > "$out/tally-log"
  : > "$out/empty-log"
  for kind in "all:--all" "single:--target /a.cgi" "catalogue:--catalogue" \
              "all-empty-log:--all --empty"; do
    name=${kind%%:*}
    options=${kind#*:}
    source=$out/tally-log
    case $options in *--empty) source=$out/empty-log; options=${options% --empty} ;; esac
    # shellcheck disable=SC2086
    LC_ALL=C "$batch" --log "$source" --save-tally "$out/t.tally" $options --quiet > /dev/null
    { cat "$out/t.tally"; printf '\x00'; } > "$out/fuzz_tally_file/tally-$name"
    { cat "$out/t.tally"; printf '\x01'; } > "$out/fuzz_tally_file/tally-$name-sealed"
  done
  rm -f "$out/tally-log" "$out/empty-log" "$out/t.tally"
else
  echo "make_corpus.sh: $batch is missing: no tally seeds (set KERNO_BATCH)" >&2
fi
printf '/a.html\n/b.html\n/a.html\nh.example.jp\n\x82\xa0.html\n\x16' > "$out/fuzz_tally_file/names-all-2-parts"
printf 'x.a.b\ny.a.b\r\nx.a.b\n\x02' > "$out/fuzz_tally_file/names-single"
printf '/a\n/b\n/a\n\x3a' > "$out/fuzz_tally_file/names-catalogue-4-parts"
du -sh --apparent-size "$out"

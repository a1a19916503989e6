# Sourced by the benchmark scripts: the build tree whose programs they time. With no tree named
# (an empty $build), a Release tree of its own in build-bench/ is configured and brought up to
# date; then $batch, $make_log and $peak_rss name the programs in it.
bench_tools() {
  local repo=$1
  if [ -z "$build" ]; then
    build=$repo/build-bench
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKERNO_WINDOW=OFF >/dev/null
    cmake --build "$build" --target kerno-batch kerno-make-log kerno-peak-rss -j 4 >/dev/null
  fi
  batch=$build/cli/kerno-batch
  make_log=$build/bench/kerno-make-log
  peak_rss=$build/bench/kerno-peak-rss
}

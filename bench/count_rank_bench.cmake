# Google Benchmark of the name counters and the rankings (kerno-count-rank-bench).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(kerno-count-rank-bench ${CMAKE_CURRENT_LIST_DIR}/count_rank_bench.cpp)
  target_link_libraries(kerno-count-rank-bench PRIVATE kerno_engine benchmark::benchmark)
else()
  message(STATUS "Google Benchmark not found: kerno-count-rank-bench is not built")
endif()

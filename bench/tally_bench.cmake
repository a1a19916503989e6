# Google Benchmark of the name counter and the ranked tally (kerno-tally-bench).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(kerno-tally-bench ${CMAKE_CURRENT_LIST_DIR}/tally_bench.cpp)
  target_link_libraries(kerno-tally-bench PRIVATE kerno_engine benchmark::benchmark)
else()
  message(STATUS "Google Benchmark not found: kerno-tally-bench is not built")
endif()

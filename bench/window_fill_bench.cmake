# Google Benchmark of the window's target box filled with a large catalogue
# (kerno-window-fill-bench). Runs offscreen unless QT_QPA_PLATFORM says otherwise.
find_package(benchmark QUIET)
if(benchmark_FOUND AND TARGET kerno_window)
  add_executable(kerno-window-fill-bench ${CMAKE_CURRENT_LIST_DIR}/window_fill_bench.cpp)
  target_link_libraries(kerno-window-fill-bench PRIVATE kerno_window benchmark::benchmark)
elseif(NOT benchmark_FOUND)
  message(STATUS "Google Benchmark not found: kerno-window-fill-bench is not built")
endif()

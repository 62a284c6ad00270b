# The history views on a large SQLite table: the grid's first screen and random jumps, the chart
# streaming and reducing a month, the report as PDF and in its preview for a day. The table is
# built once under the build folder (a month of rows by default; --days N or QUORVANE_BENCH_DAYS
# for another size) and shared with bench_store.
add_executable(bench_history ${CMAKE_CURRENT_LIST_DIR}/history/bench_history.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BigTable.cpp ${CMAKE_CURRENT_LIST_DIR}/BigTable.h)
target_include_directories(bench_history PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(bench_history PRIVATE quorvane_history benchmark::benchmark)
target_compile_definitions(bench_history PRIVATE QUORVANE_BENCH_CACHE_DIR="${CMAKE_CURRENT_BINARY_DIR}")

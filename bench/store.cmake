# Reads of the store on a large SQLite table: a day, a month, a month with a one-hour window,
# the counts per day of a year, a page late in a day. The table is built once and kept under the
# build folder (bench_store --days N, or QUORVANE_BENCH_DAYS, chooses its size; 30 days by
# default, 365 for a year of rows).
add_executable(bench_store ${CMAKE_CURRENT_LIST_DIR}/store/bench_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BigTable.cpp ${CMAKE_CURRENT_LIST_DIR}/BigTable.h)
target_include_directories(bench_store PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(bench_store PRIVATE quorvane_store benchmark::benchmark)
target_compile_definitions(bench_store PRIVATE QUORVANE_BENCH_CACHE_DIR="${CMAKE_CURRENT_BINARY_DIR}")

# Range reads through the store against sqlite3 and psql reading the same rows; and the tool that
# builds the large tables once before anything is timed.
add_executable(bench_store store/bench_store.cpp store/CommandLineTool.cpp store/CommandLineTool.h)
target_include_directories(bench_store PRIVATE store)
target_link_libraries(bench_store PRIVATE quorvane_bench_support)

add_executable(prepare_bench_tables store/prepare_bench_tables.cpp)
target_link_libraries(prepare_bench_tables PRIVATE quorvane_bench_support)

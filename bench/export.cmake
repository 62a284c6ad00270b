# The CSV export of a range against the engine's own client writing the same rows as CSV, on the
# large table of one row per second (shared with the store benchmark).
add_executable(bench_export history/bench_export.cpp store/CommandLineTool.cpp store/CommandLineTool.h)
target_include_directories(bench_export PRIVATE store)
target_link_libraries(bench_export PRIVATE quorvane_bench_support quorvane_history_core)

# The HTTP output's chart answer against sqlite3 bucketing the same summary.
add_executable(bench_chart_api outputs/bench_chart_api.cpp store/CommandLineTool.cpp store/CommandLineTool.h)
target_include_directories(bench_chart_api PRIVATE store)
target_link_libraries(bench_chart_api PRIVATE quorvane_bench_support quorvane_http)

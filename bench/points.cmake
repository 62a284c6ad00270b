# The points history over a year of ten points in table reading: the chart's read from the summary
# per hour, and "查询" in the window to the chart drawn.
add_executable(bench_point_chart history/bench_point_chart.cpp)
target_link_libraries(bench_point_chart PRIVATE quorvane_bench_support quorvane_point_history Qt6::Widgets)

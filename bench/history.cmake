# The history views as the operator uses them, on the year table of one row per second (built once
# under the build folder, shared with the store benchmark): the grid's first screen, its jump to
# the end and its memory; the chart from "查询" to a drawn chart and its redraw; the report as PDF
# and its first preview page.
add_executable(bench_history history/bench_history.cpp history/ViewBench.h)
target_include_directories(bench_history PRIVATE history)
target_link_libraries(bench_history PRIVATE quorvane_bench_support quorvane_history Qt6::Test)
target_compile_definitions(bench_history PRIVATE QUORVANE_STATION_EXE="$<TARGET_FILE:quorvane-station>")
add_dependencies(bench_history quorvane-station)
# The station benchmark comes with the views.
include(${CMAKE_CURRENT_LIST_DIR}/views.cmake)

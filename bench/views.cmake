include_guard(GLOBAL)
# The station as the operator starts it and leaves it polling: the real executable launched on the
# simulated bus, and the window's wiring driven in the benchmark for an hour of automatic mode.
add_executable(bench_station station/bench_station.cpp history/ViewBench.h)
target_include_directories(bench_station PRIVATE history)
target_link_libraries(bench_station PRIVATE quorvane_bench_support quorvane_window quorvane_sim Qt6::Widgets)
target_compile_definitions(bench_station PRIVATE QUORVANE_STATION_EXE="$<TARGET_FILE:quorvane-station>")
add_dependencies(bench_station quorvane-station)

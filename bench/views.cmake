include_guard(GLOBAL)
# The station as the operator starts it and leaves it polling: the real executable launched on the
# simulated bus, and the window's wiring driven in the benchmark for an hour of automatic mode.
add_executable(bench_station ${CMAKE_CURRENT_LIST_DIR}/station/bench_station.cpp
    ${CMAKE_CURRENT_LIST_DIR}/history/BenchFigures.h)
target_include_directories(bench_station PRIVATE ${CMAKE_CURRENT_LIST_DIR}/history)
target_link_libraries(bench_station PRIVATE quorvane_station quorvane_sim quorvane_store Qt6::Widgets)
target_compile_definitions(bench_station PRIVATE QUORVANE_STATION_EXE="$<TARGET_FILE:quorvane-station>")
add_dependencies(bench_station quorvane-station)

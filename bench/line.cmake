# A line of many meters polled by the station's own poller on a simulated line: polls a minute
# against the line's limit, with all meters answering and with some silent; and the station's CPU
# and memory reading a site of many devices.
add_library(quorvane_bench_line STATIC line/LineLimit.cpp line/LineLimit.h)
target_include_directories(quorvane_bench_line PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/line)
target_link_libraries(quorvane_bench_line PUBLIC quorvane_bench_support quorvane_sim quorvane_station
    quorvane_app_options)

add_executable(bench_line line/bench_line.cpp)
target_link_libraries(bench_line PRIVATE quorvane_bench_line)

add_executable(bench_site_station line/bench_site_station.cpp)
target_link_libraries(bench_site_station PRIVATE quorvane_bench_line Qt6::Sql)
target_compile_definitions(bench_site_station PRIVATE QUORVANE_STATION_EXE="$<TARGET_FILE:quorvane-station>"
    QUORVANE_BUS_SIM_EXE="$<TARGET_FILE:quorvane-bus-sim>")
add_dependencies(bench_site_station quorvane-station quorvane-bus-sim)

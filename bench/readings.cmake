# Readings of a site's points stored per second through the logger (queue, spool, store).
add_executable(bench_readings readings/bench_readings.cpp)
target_link_libraries(bench_readings PRIVATE quorvane_bench_support)

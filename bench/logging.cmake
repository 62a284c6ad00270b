# The cost of one logged row at a year of rows, with the store's own durability settings.
add_executable(bench_logging logging/bench_logging.cpp)
target_link_libraries(bench_logging PRIVATE quorvane_bench_support)

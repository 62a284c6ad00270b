# The delay the raw rows' retention adds to a second's row while it removes old rows.
add_executable(bench_retention retention/bench_retention.cpp)
target_link_libraries(bench_retention PRIVATE quorvane_bench_support)

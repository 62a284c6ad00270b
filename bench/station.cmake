# Reply decoder throughput: realistic reads of the line and reads of noise.
add_executable(bench_reply_decoder station/bench_reply_decoder.cpp)
target_link_libraries(bench_reply_decoder PRIVATE quorvane_protocol quorvane_sim quorvane_bench_support
    benchmark::benchmark)

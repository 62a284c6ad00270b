# The energy of 40 meters over a month and a year of readings, from the summary per hour and minute,
# against a scan of every reading.
add_executable(bench_energy energy/bench_energy.cpp)
target_link_libraries(bench_energy PRIVATE quorvane_bench_support quorvane_energy_reader)

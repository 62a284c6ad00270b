# The migration from the old program: --import-rows of the built station against sqlite3's .import.
add_executable(bench_import import/bench_import.cpp)
target_link_libraries(bench_import PRIVATE quorvane_bench_support)
target_compile_definitions(bench_import PRIVATE QUORVANE_STATION_EXE="$<TARGET_FILE:quorvane-station>")
add_dependencies(bench_import quorvane-station)

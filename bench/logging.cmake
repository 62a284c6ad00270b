# The cost of one logged row at a year of rows, with the store's own durability settings.
add_executable(bench_logging logging/bench_logging.cpp)
target_link_libraries(bench_logging PRIVATE quorvane_bench_support)
# The delaying proxy of the tests' support, header-only: a server a distant network away.
target_include_directories(bench_logging PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
find_package(SQLite3 REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(bench_logging PRIVATE SQLite::SQLite3 Qt6::Test)

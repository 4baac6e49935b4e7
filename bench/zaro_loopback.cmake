# Benchmark of the agent's loopback test (test 17) through the diagnostics
# library on a simulated Ambri adapter, and of frames through its lock-step
# engine. Included by the bench directory's CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(zaro_loopback_bench ${CMAKE_CURRENT_LIST_DIR}/zaro_loopback_bench.cpp)
target_link_libraries(zaro_loopback_bench PRIVATE zaro nal benchmark::benchmark bench_veth_reference)

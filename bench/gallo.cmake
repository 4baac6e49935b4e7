# Wall time of test 17 (the switch loopback, 50,000 frames) and test 3 (the
# register script of 8,192 lines) through the diagnostics library on the
# default machine's Gallo endpoint, model included. Included by the bench
# directory's CMakeLists.txt.
find_package(benchmark REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
add_executable(gallo_diag_bench ${CMAKE_CURRENT_LIST_DIR}/gallo_diag_bench.cpp)
target_link_libraries(gallo_diag_bench PRIVATE zaro nal benchmark::benchmark bench_veth_reference
                      nlohmann_json::nlohmann_json)

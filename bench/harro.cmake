# Wall time of the Harro test set's loopback test (the agent's test 17)
# through the diagnostics library on the default machine's Harro adapter.
# Included by the bench directory's CMakeLists.txt.
find_package(benchmark REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
add_executable(harro_bench ${CMAKE_CURRENT_LIST_DIR}/harro_bench.cpp)
target_link_libraries(harro_bench PRIVATE zaro nal benchmark::benchmark bench_veth_reference
                      nlohmann_json::nlohmann_json)

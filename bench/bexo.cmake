# Wall time of test 18 (the extended loopback, here the PHY loopback)
# through the diagnostics library on the default machine's Bexo adapter.
# Included by the bench directory's CMakeLists.txt.
find_package(benchmark REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
add_executable(bexo_diag_bench ${CMAKE_CURRENT_LIST_DIR}/bexo_diag_bench.cpp)
target_link_libraries(bexo_diag_bench PRIVATE zaro nal benchmark::benchmark bench_veth_reference
                      nlohmann_json::nlohmann_json)

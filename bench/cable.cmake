# Wall time of the agent's offline cable test (35) through diaghost on the
# default machine's copper Ambri adapter, run as the program. Included by
# the bench directory's CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(cable_test_bench ${CMAKE_CURRENT_LIST_DIR}/cable_test_bench.cpp)
target_compile_definitions(cable_test_bench PRIVATE DIAGHOST_PATH="$<TARGET_FILE:diaghost>")
target_link_libraries(cable_test_bench PRIVATE benchmark::benchmark)
add_dependencies(cable_test_bench diaghost)

# Wall time of one Calvane channel run (eight echo captures from the tarn
# PHY model through the receive path, and their analysis) on an AmbriI
# board with a healthy cable.
find_package(nlohmann_json 3 REQUIRED)
add_executable(cable_calvane_bench ${CMAKE_CURRENT_LIST_DIR}/cable_calvane_bench.cpp)
target_link_libraries(cable_calvane_bench PRIVATE zaro nal ambri_test_support benchmark::benchmark
                      bench_veth_reference nlohmann_json::nlohmann_json)

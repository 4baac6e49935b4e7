# Frames sent and received in MAC loopback through the public transmit and
# receive operations on a simulated Dovra adapter. Included by the bench
# directory's CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(dovra_loopback_bench ${CMAKE_CURRENT_LIST_DIR}/dovra_loopback_bench.cpp)
target_include_directories(dovra_loopback_bench PRIVATE
  ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
target_link_libraries(dovra_loopback_bench PRIVATE nal dovra_family benchmark::benchmark
                      bench_veth_reference)

# Wall time of the Dovra test set's hardware tests through the diagnostics
# library on the default machine's Dovra adapter.
find_package(nlohmann_json 3 REQUIRED)
add_executable(dovra_diag_bench ${CMAKE_CURRENT_LIST_DIR}/dovra_diag_bench.cpp)
target_link_libraries(dovra_diag_bench PRIVATE zaro nal benchmark::benchmark bench_veth_reference
                      nlohmann_json::nlohmann_json)

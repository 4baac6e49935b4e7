# The Fenra hardware code on a simulated adapter opened bare: the shadow RAM
# test on both NVM read paths and admin-queue commands a second. Included by
# the bench directory's CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(fenra_nvm_bench ${CMAKE_CURRENT_LIST_DIR}/fenra_nvm_bench.cpp)
target_link_libraries(fenra_nvm_bench PRIVATE nal fenra_family benchmark::benchmark)

# Frames sent and received in MAC loopback through the public transmit and
# receive operations on a simulated FenraA adapter.
add_executable(fenra_loopback_bench ${CMAKE_CURRENT_LIST_DIR}/fenra_loopback_bench.cpp)
target_include_directories(fenra_loopback_bench PRIVATE
  ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
target_link_libraries(fenra_loopback_bench PRIVATE nal fenra_family benchmark::benchmark
                      bench_veth_reference)

# Wall time of the Fenra test set's loopback tests (17 and 18) through the
# diagnostics library on the default machine's Fenra adapter.
find_package(nlohmann_json 3 REQUIRED)
add_executable(fenra_diag_bench ${CMAKE_CURRENT_LIST_DIR}/fenra_diag_bench.cpp)
target_link_libraries(fenra_diag_bench PRIVATE zaro nal benchmark::benchmark bench_veth_reference
                      nlohmann_json::nlohmann_json)

# Benchmark of frames sent and received in MAC loopback through the public
# transmit and receive operations on a simulated Ambri adapter. Included by
# the bench directory's CMakeLists.txt; the Ambri benchmarks link the
# family's headers (ambri_family).
find_package(benchmark REQUIRED)
add_executable(ambri_loopback_bench ${CMAKE_CURRENT_LIST_DIR}/ambri_loopback_bench.cpp)
target_include_directories(ambri_loopback_bench PRIVATE
  ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
target_link_libraries(ambri_loopback_bench PRIVATE nal ambri_family benchmark::benchmark
                      bench_veth_reference)

# Wall time of the chipset models' NVM commit over the platform flash.
add_executable(ambri_chipset_bench ${CMAKE_CURRENT_LIST_DIR}/ambri_chipset_bench.cpp)
target_include_directories(ambri_chipset_bench PRIVATE
  ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
target_link_libraries(ambri_chipset_bench PRIVATE nal ambri_family benchmark::benchmark)

# Wall time of an AmbriAD firmware update and of a protected verify of a
# whole 1 MB image.
add_executable(ambri_fwupdate_bench ${CMAKE_CURRENT_LIST_DIR}/ambri_fwupdate_bench.cpp)
target_include_directories(ambri_fwupdate_bench PRIVATE
  ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
target_link_libraries(ambri_fwupdate_bench PRIVATE nal ambri_family benchmark::benchmark)

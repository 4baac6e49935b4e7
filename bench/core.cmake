# Benchmark of a register read through the adapter library's public path.
# Included by the bench directory's CMakeLists.txt.
add_executable(nal_adapter_bench ${CMAKE_CURRENT_LIST_DIR}/nal_adapter_bench.cpp)
target_include_directories(nal_adapter_bench PRIVATE
  ${PROJECT_SOURCE_DIR}/host
  ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
target_link_libraries(nal_adapter_bench PRIVATE nal benchmark::benchmark)

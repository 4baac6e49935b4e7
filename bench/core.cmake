# Benchmark of a register read through the adapter library's public path.
# Included by the bench directory's CMakeLists.txt.
add_executable(nal_adapter_bench ${CMAKE_CURRENT_LIST_DIR}/nal_adapter_bench.cpp)
target_include_directories(nal_adapter_bench PRIVATE
  ${PROJECT_SOURCE_DIR}/host
  ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
target_link_libraries(nal_adapter_bench PRIVATE nal benchmark::benchmark)

# Wall and CPU time of the main job (diaghost's run of every offered test of
# every adapter on the default machine), run as the program.
add_executable(main_job_bench ${CMAKE_CURRENT_LIST_DIR}/main_job_bench.cpp)
target_compile_definitions(main_job_bench PRIVATE DIAGHOST_PATH="$<TARGET_FILE:diaghost>")
target_link_libraries(main_job_bench PRIVATE benchmark::benchmark)
add_dependencies(main_job_bench diaghost)

# The Dovra FIFO test (test 2) through the diagnostics library on a
# simulated Dovra adapter. Included by the bench directory's CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(dovra_fifo_bench ${CMAKE_CURRENT_LIST_DIR}/dovra_fifo_bench.cpp)
target_link_libraries(dovra_fifo_bench PRIVATE zaro nal benchmark::benchmark)

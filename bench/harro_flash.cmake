# The Harro module's flash paths on the simulated machine: the whole 16 MB
# flash read through the admin queue and the 16 MB image written to a blank
# flash through the SPI controller. Included by the bench directory's
# CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(harro_flash_bench ${CMAKE_CURRENT_LIST_DIR}/harro_flash_bench.cpp)
target_link_libraries(harro_flash_bench PRIVATE nal harro_family benchmark::benchmark)

# Benchmark of the packet builder's CRC-32 and CRC-32C beside zlib's crc32
# (a benchmark-only dependency), and of frame build plus CRC per frame.
# Included by the bench directory's CMakeLists.txt.
find_package(benchmark REQUIRED)
find_package(ZLIB REQUIRED)
add_executable(zaro_crc_bench ${CMAKE_CURRENT_LIST_DIR}/zaro_crc_bench.cpp)
target_link_libraries(zaro_crc_bench PRIVATE zaro benchmark::benchmark ZLIB::ZLIB)

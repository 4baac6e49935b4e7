# Benchmark of the image-check library's SHA-256 and RSA-2048 verification,
# beside OpenSSL's (a benchmark-only dependency). Included by the bench
# directory's CMakeLists.txt.
find_package(benchmark REQUIRED)
find_package(OpenSSL REQUIRED)
add_executable(icl_bench ${CMAKE_CURRENT_LIST_DIR}/icl_bench.cpp
                         ${CMAKE_SOURCE_DIR}/icl/tests/fake_core.cpp)
target_include_directories(icl_bench PRIVATE ${CMAKE_SOURCE_DIR}/icl/src
                                             ${CMAKE_SOURCE_DIR}/icl/tests)
target_link_libraries(icl_bench PRIVATE icl icl_crypto benchmark::benchmark OpenSSL::Crypto)

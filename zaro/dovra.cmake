# The Dovra family's diagnostic test set (module 3): built into the
# diagnostics library, since its routines call the library's generic ones.
file(GLOB ZARO_DOVRA_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/adapters/module3/diag/*.cpp)
add_library(zaro_dovra_objs OBJECT ${ZARO_DOVRA_SOURCES})
target_include_directories(zaro_dovra_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc
                           ${PROJECT_SOURCE_DIR}/adapters/module3/hw
                           ${PROJECT_SOURCE_DIR}/adapters/module3/module
                           ${PROJECT_SOURCE_DIR}/adapters/module3/diag)
target_link_libraries(zaro_dovra_objs PUBLIC nal)
set(ZARO_OBJECT_LIBRARIES ${ZARO_OBJECT_LIBRARIES} zaro_dovra_objs)

# The test set's tests, one executable each, against the Dovra model.
foreach(test
    dovra_d_census
    dovra_d_eeprom
    dovra_d_fifo
    dovra_d_install
    dovra_d_intr
    dovra_d_iov
    dovra_d_loop
    dovra_d_offload
    dovra_d_regs
    dovra_d_rxq
    dovra_d_stats
    dovra_d_steer)
  diag_family_test(zaro_${test}_test
    SOURCES ${PROJECT_SOURCE_DIR}/adapters/module3/diag/tests/${test}_test.cpp
    LIBS zaro
    LABELS dovradiag
    INCLUDES ${PROJECT_SOURCE_DIR}/adapters/module3/diag ${PROJECT_SOURCE_DIR}/adapters/module3/tests)
endforeach()

# The IEEE serial patterns over the platform chip's side-band fabric, shared
# by the two families built into the chip.
add_library(zaro_ieee_sideband_objs OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_ieee_sideband.cpp)
target_include_directories(zaro_ieee_sideband_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc)
target_link_libraries(zaro_ieee_sideband_objs PUBLIC nal diag_contracts)
set(ZARO_OBJECT_LIBRARIES ${ZARO_OBJECT_LIBRARIES} zaro_ieee_sideband_objs)

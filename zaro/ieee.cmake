# The IEEE compliance test driver: the dispatch to the families' set-ups
# and stops, the copper tests' generic parameters, the serial test flags.
add_library(zaro_ieee_objs OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_ieee.cpp)
target_include_directories(zaro_ieee_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc)
target_link_libraries(zaro_ieee_objs PUBLIC nal diag_contracts)
set(ZARO_OBJECT_LIBRARIES ${ZARO_OBJECT_LIBRARIES} zaro_ieee_objs)

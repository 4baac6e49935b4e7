# Adapter nodes and lists, the family test table and its installers, the
# engine's shared pieces.
add_library(zaro_api_objs OBJECT
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroapi.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroinstall.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroapi_hw.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_regs.cpp)
target_include_directories(zaro_api_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc)
target_link_libraries(zaro_api_objs PUBLIC nal)
set(ZARO_OBJECT_LIBRARIES ${ZARO_OBJECT_LIBRARIES} zaro_api_objs)

foreach(area node entries regs)
  diag_test(zaro_${area}_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/${area}_test.cpp
    LIBS zaro)
  if(TARGET zaro_${area}_test)
    target_include_directories(zaro_${area}_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                               ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
  endif()
endforeach()

# Adapter nodes and lists, the family test table and its installers, the
# engine's shared pieces.
add_library(zaro_api_objs OBJECT
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroapi.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroinstall.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroapi_hw.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroapi_dispatch.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroapi_traffic.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroapi_preset.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroapi_link.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroapi_script.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroapi_vf.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroapi_responder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_params.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_regs.cpp)
target_include_directories(zaro_api_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc)
target_link_libraries(zaro_api_objs PUBLIC nal)
set(ZARO_OBJECT_LIBRARIES ${ZARO_OBJECT_LIBRARIES} zaro_api_objs)

# The dispatcher's callback runs on a timer thread.
set(ZARO_API_THREAD_TESTS dispatch)
foreach(area node entries regs dispatch traffic preset link script vf)
  set(labels "")
  if(area IN_LIST ZARO_API_THREAD_TESTS)
    set(labels threads)
  endif()
  diag_test(zaro_${area}_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/${area}_test.cpp
    LIBS zaro
    LABELS ${labels})
  if(TARGET zaro_${area}_test)
    target_include_directories(zaro_${area}_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                               ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
  endif()
endforeach()

# The network test runs the responder entries against stand-ins of the
# engine routines they call, compiled into the test itself.
diag_test(zaro_network_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/network_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroapi_responder.cpp
  LIBS zaro)
if(TARGET zaro_network_test)
  target_include_directories(zaro_network_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                             ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
endif()

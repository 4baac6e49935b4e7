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

# The entries over the responder, multi-adapter, multi-queue and
# time-to-link engines (src/zaroapi_responder.cpp) join the library once a
# built source of it defines every engine routine they call; they are
# tested against stand-ins of those routines either way. Decided after
# every fragment has set up its sources.
set(ZARO_RESPONDER_ENTRY_NEEDS
  _ZaroFindResponder _ZaroSendCommandPacket _ZaroRunSenderLockStep _ZaroGenericTestPeerSenderResponder
  _ZaroGenericTestDualAdapterSenderResponder _ZaroCountedTransmitter _ZaroCountedReceiver
  _ZaroRunMultipleAdapterTxRx _ZaroLaunchMultipleAdapterExternalLoopback _ZaroGenericMultiQueueReceive
  _ZaroGenericTestTimeToLink)
function(zaro_add_responder_entries)
  set(defined "")
  foreach(target zaro_api_objs zaro_engine_objs zaro_features_objs zaro_packet_objs)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      file(STRINGS ${source} lines REGEX "^[A-Za-z].*[ *]_Zaro[A-Za-z]+\\(")
      foreach(line ${lines})
        string(REGEX MATCH "_Zaro[A-Za-z]+\\(" symbol "${line}")
        list(APPEND defined ${symbol})
      endforeach()
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    endforeach()
  endforeach()
  set(missing "")
  foreach(symbol ${ZARO_RESPONDER_ENTRY_NEEDS})
    if(NOT "${symbol}(" IN_LIST defined)
      list(APPEND missing ${symbol})
    endif()
  endforeach()
  if(missing)
    message(STATUS "zaro entries (zaroapi_responder.cpp) waiting for: ${missing}")
  else()
    target_sources(zaro_api_objs PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroapi_responder.cpp)
  endif()
endfunction()
cmake_language(DEFER CALL zaro_add_responder_entries)

diag_test(zaro_network_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/network_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/zaroapi_responder.cpp
  LIBS zaro)
if(TARGET zaro_network_test)
  target_include_directories(zaro_network_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                             ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
endif()

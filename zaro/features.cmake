# The engine's feature tests: sender and responder, time sync, multi-adapter,
# checksum, VLAN, receive pools/DCE/multi-queue, MSI, IPsec/Macshield, time
# to link, PHY register and cable tests.
add_library(zaro_features_objs OBJECT
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_peer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_timesync.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_multi.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_csum.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_vlan.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_pool.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_msi.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarofamily_msix.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_ipsec.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_ttl.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_phyreg.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_bcn.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_filters.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_rsc.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_iov.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_rss.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_fcoe.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_tunnel.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_sctp.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_wakeup.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_eee.cpp)
target_include_directories(zaro_features_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc)
target_link_libraries(zaro_features_objs PUBLIC nal)
set(ZARO_OBJECT_LIBRARIES ${ZARO_OBJECT_LIBRARIES} zaro_features_objs)

# One test program per area, on the software wire (features_wire.h) or the
# engine's loopback family (engine_fixture.h). The sender/responder and
# time-sync tests run two threads.
set(ZARO_FEATURE_THREAD_TESTS peer timesync)
foreach(area peer timesync multi csum vlan pool msi ipsec ttl phyreg steer family iov alloc)
  set(labels "")
  if(area IN_LIST ZARO_FEATURE_THREAD_TESTS)
    set(labels threads)
  endif()
  diag_test(zaro_features_${area}_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/features_${area}_test.cpp
    LIBS zaro
    LABELS ${labels})
  if(TARGET zaro_features_${area}_test)
    target_include_directories(zaro_features_${area}_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                               ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                               ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
  endif()
endforeach()
# The offload feature tests read the frames sent with the independent decoder.
if(TARGET zaro_features_family_test)
  target_sources(zaro_features_family_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/packet_decoder.cpp)
endif()

# The library's engine and feature tests end to end on two simulated Ambri
# adapters cabled to each other (ambri_wire_fixture.h), one program per
# area, kept beside the Ambri test set (zaro/ambri.cmake includes this file)
# so that the library's own tests rest on no family; the sender/responder
# and threaded runs carry the threads label.
set(ZARO_AMBRI_WIRE_THREAD_TESTS peer threads timesync pool)
foreach(area
    features
    ipsec
    loopback
    multi
    peer
    pool
    threads
    timesync)
  set(labels ambriwire)
  if(area IN_LIST ZARO_AMBRI_WIRE_THREAD_TESTS)
    list(APPEND labels threads)
  endif()
  diag_family_test(zaro_ambri_wire_${area}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ambri_wire_${area}_test.cpp
    LIBS zaro
    LABELS ${labels}
    INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/adapters/module0/hw
             ${PROJECT_SOURCE_DIR}/adapters/module0/module ${PROJECT_SOURCE_DIR}/adapters/module0/tests)
endforeach()

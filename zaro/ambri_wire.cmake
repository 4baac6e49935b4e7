# The engine and feature tests end to end on two simulated Ambri adapters
# cabled to each other (tests/ambri_wire_fixture.h), one program per area,
# with the Ambri family's test support;
# the sender/responder and threaded runs carry the threads label.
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
  diag_test(zaro_ambri_wire_${area}_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/ambri_wire_${area}_test.cpp
    LIBS ambri_test_support zaro
    LABELS ${labels}
    INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endforeach()

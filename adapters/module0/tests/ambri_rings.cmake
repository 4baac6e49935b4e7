# Tests of the Ambri descriptor rings, transmit and receive paths and
# offloads, against the Ambri model's DMA engine, through the real open.
file(GLOB AMBRI_RINGS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ambri_rings_*_test.cpp)
list(FILTER AMBRI_RINGS_TESTS EXCLUDE REGEX "/ambri_rings_threads_test.cpp$")
diag_test(ambri_rings_test SOURCES ${AMBRI_RINGS_TESTS} LIBS nal)
diag_test(ambri_rings_threads_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ambri_rings_threads_test.cpp
          LIBS nal LABELS threads)
foreach(target ambri_rings_test ambri_rings_threads_test)
  if(TARGET ${target})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                               ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
  endif()
endforeach()

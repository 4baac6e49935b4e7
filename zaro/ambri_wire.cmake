# The engine and feature tests end to end on two simulated Ambri adapters
# cabled to each other (tests/ambri_wire_fixture.h), one program per area;
# the sender/responder and threaded runs carry the threads label.
set(ZARO_AMBRI_WIRE_THREAD_TESTS peer threads timesync pool)
file(GLOB ZARO_AMBRI_WIRE_TESTS CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/ambri_wire_*_test.cpp)
foreach(test_source ${ZARO_AMBRI_WIRE_TESTS})
  get_filename_component(test_name ${test_source} NAME_WE)
  string(REGEX REPLACE "^ambri_wire_(.*)_test$" "\\1" area ${test_name})
  set(labels ambriwire)
  if(area IN_LIST ZARO_AMBRI_WIRE_THREAD_TESTS)
    list(APPEND labels threads)
  endif()
  diag_test(zaro_${test_name}
    SOURCES ${test_source}
    LIBS zaro
    LABELS ${labels})
  if(TARGET zaro_${test_name})
    target_include_directories(zaro_${test_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                               ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                               ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library
                               ${PROJECT_SOURCE_DIR}/adapters/module0)
  endif()
endforeach()

# Tests of the test classes, the result records, the factory and the
# diagnostic helper: linked with the agent's classes, over test doubles of
# the core agent and the framework's TOV_ functions (tests_support.cpp).
set(TESTCLASSES_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/tests)
set(TESTCLASSES_SUPPORT ${TESTCLASSES_TEST_DIR}/tests_support.cpp
    ${TESTCLASSES_TEST_DIR}/tests_support.h)

diag_test(testclasses_units_test
  SOURCES ${TESTCLASSES_TEST_DIR}/tests_results_test.cpp
          ${TESTCLASSES_TEST_DIR}/tests_helper_test.cpp
          ${TESTCLASSES_TEST_DIR}/tests_hardware_test.cpp
          ${TESTCLASSES_TEST_DIR}/tests_cable_test.cpp
          ${TESTCLASSES_SUPPORT}
  LIBS diag_agent_objs)

# The connection test pings loopback addresses and addresses in network
# namespaces of its own (raw sockets: root or CAP_NET_RAW); one case stops
# a run from another thread. With it, a record read while its test writes.
diag_test(testclasses_connection_test
  SOURCES ${TESTCLASSES_TEST_DIR}/tests_connection_test.cpp
          ${TESTCLASSES_TEST_DIR}/tests_results_threads_test.cpp ${TESTCLASSES_SUPPORT}
  LIBS diag_agent_objs
  LABELS threads)

foreach(t testclasses_units_test testclasses_connection_test)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${TESTCLASSES_TEST_DIR}
                               ${PROJECT_SOURCE_DIR}/common/tests)
  endif()
endforeach()

# The thermal test loads the core-agent library itself: a double of it,
# found through the test's own install settings.
if(TARGET testclasses_units_test)
  add_library(testclasses_hublink MODULE ${TESTCLASSES_TEST_DIR}/tests_hublink_double.cpp)
  target_link_libraries(testclasses_hublink PRIVATE diag_agent_interface)
  set_target_properties(testclasses_hublink PROPERTIES PREFIX "" OUTPUT_NAME "Hublink"
    SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/testclasses_hublink)
  add_dependencies(testclasses_units_test testclasses_hublink)
  target_compile_definitions(testclasses_units_test PRIVATE
    TESTCLASSES_HUBLINK="$<TARGET_FILE:testclasses_hublink>")
endif()

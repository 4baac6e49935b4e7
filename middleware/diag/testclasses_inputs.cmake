# The host's test ids and the adapter settings a run reads, as outside input
# (the cases the agent's fuzz target checks).
diag_test(testclasses_host_input_test
  SOURCES ${TESTCLASSES_TEST_DIR}/tests_host_input_test.cpp ${TESTCLASSES_SUPPORT}
  LIBS diag_agent_objs)
if(TARGET testclasses_host_input_test)
  target_include_directories(testclasses_host_input_test PRIVATE ${TESTCLASSES_TEST_DIR}
                             ${PROJECT_SOURCE_DIR}/common/tests)
endif()

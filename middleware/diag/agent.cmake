# The diagnostic agent module "DiagAgent": the agent object and its services
# (src/), the test classes and their support (src/tests/).

# The agent's interface headers (host interface, core-agent and rules
# interfaces, parameter records): what the host and the suite's libraries
# program against.
add_library(diag_agent_interface INTERFACE)
target_include_directories(diag_agent_interface INTERFACE ${CMAKE_CURRENT_LIST_DIR}/include
                           ${CMAKE_CURRENT_LIST_DIR}/src/tests
                           ${PROJECT_SOURCE_DIR}/common/include)
target_link_libraries(diag_agent_interface INTERFACE TovColib)

# One object library serves the agent module and the tests that link the
# agent's classes directly. The module entry (the agent object and the
# exports) is apart: it is linked after the support classes, so that the
# trace log is built first.
set(AGENT_ENTRY_SOURCE ${CMAKE_CURRENT_LIST_DIR}/src/tovdiagagentmain.cpp)
file(GLOB AGENT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp
     ${CMAKE_CURRENT_LIST_DIR}/src/tests/*.cpp)
list(REMOVE_ITEM AGENT_SOURCES ${AGENT_ENTRY_SOURCE})
add_library(diag_agent_objs OBJECT ${AGENT_SOURCES})
target_include_directories(diag_agent_objs PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include
                           ${CMAKE_CURRENT_LIST_DIR}/src ${CMAKE_CURRENT_LIST_DIR}/src/tests)
target_link_libraries(diag_agent_objs PUBLIC diag_agentcommon TovColib nal diag_os)

add_library(diag_agent_entry STATIC ${AGENT_ENTRY_SOURCE})
target_include_directories(diag_agent_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(diag_agent_entry PUBLIC diag_agent_interface diag_agentcommon diag_os
                      nal_headers ${CMAKE_DL_LIBS})

# The module the host loads by path: exports GetDiagAgent and FreeDiagAgent.
add_library(DiagAgent MODULE)
set_target_properties(DiagAgent PROPERTIES PREFIX "" SUFFIX ".so")
target_link_libraries(DiagAgent PRIVATE diag_agent_objs diag_agentcommon
                      "$<LINK_LIBRARY:WHOLE_ARCHIVE,diag_agent_entry>")
add_dependencies(DiagAgent diag_suite)

# Tests: the agent module against the suite's libraries and the simulated
# machine.
set(AGENT_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/tests)
set(AGENT_TEST_DEFINITIONS
  DIAG_AGENT_MODULE="$<TARGET_FILE:DiagAgent>"
  DIAG_INSTALL_REG="${CMAKE_BINARY_DIR}/suite/install.reg"
  DIAG_SUITE_DIR="${CMAKE_BINARY_DIR}/suite")

# The agent's classes over doubles of the core agent, the rules and the
# framework's TOV_ functions; the refusal list.
diag_test(agent_units_test
  SOURCES ${AGENT_TEST_DIR}/agent_refusal_test.cpp ${AGENT_TEST_DIR}/agent_list_test.cpp
  LIBS diag_agent_objs)

# The agent module loaded by path, as the host does it.
diag_test(agent_module_test
  SOURCES ${AGENT_TEST_DIR}/agent_module_test.cpp ${AGENT_TEST_DIR}/agent_stress_test.cpp
          ${AGENT_TEST_DIR}/agent_fixture.h
  LIBS diag_platform hublink_connections diag_agent_interface nal_headers ${CMAKE_DL_LIBS}
  LABELS threads)
if(TARGET agent_module_test)
  target_compile_definitions(agent_module_test PRIVATE ${AGENT_TEST_DEFINITIONS})
  # As the host, the test holds no type information of the module's classes.
  if(DIAG_SANITIZE MATCHES "undefined")
    target_compile_options(agent_module_test PRIVATE -fno-sanitize=vptr)
  endif()
  add_dependencies(agent_module_test DiagAgent diag_suite)
endif()

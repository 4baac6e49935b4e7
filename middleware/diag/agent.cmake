# The agent's sources: the agent object and its services (src/), the test
# classes and their support (src/tests/). One object library serves the
# agent module and the tests that link the agent's classes directly.
file(GLOB AGENT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/src/tests/*.cpp)
if(AGENT_SOURCES)
  add_library(diag_agent_objs OBJECT ${AGENT_SOURCES})
  target_include_directories(diag_agent_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                             ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/tests)
  target_link_libraries(diag_agent_objs PUBLIC diag_agentcommon TovColib nal)
endif()

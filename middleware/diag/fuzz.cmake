# Fuzz target of the agent's input from the management host.
diag_fuzz(agent_host_input_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/host_input_fuzz.cpp
          LIBS diag_agent_objs)

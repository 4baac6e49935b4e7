# The test-packet builder: frame formats, the header stack, protocol
# headers, checksums and CRCs, frame parsing.
add_library(zaro_packet_objs OBJECT
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zarocrc.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaropacket.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaropacket_checksum.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaropacket_headers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaropacket_offload.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaropacket_parse.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaropacket_stack.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaropacket_sctp.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaropacket_rpc.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaropacket_tags.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/zaropacket_fcoe.cpp)
target_include_directories(zaro_packet_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc)
target_link_libraries(zaro_packet_objs PUBLIC nal)

# Frames, CRCs and parsing start no library and no machine: one process.
diag_test(zaro_packet_test ONE_PROCESS
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/packet_crc_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/packet_decoder.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/packet_format_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/packet_stack_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/packet_parse_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/packet_offload_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/packet_protocol_test.cpp
  LIBS zaro)

# The builders that work on an adapter use a bare adapter structure.
diag_test(zaro_packet_adapter_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/packet_adapter_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/packet_tags_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/packet_pcap_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/packet_decoder.cpp
  LIBS zaro)
if(TARGET zaro_packet_adapter_test)
  target_include_directories(zaro_packet_adapter_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                             ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
endif()

diag_fuzz(zaro_packet_parse_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/packet_parse_fuzz.cpp
  LIBS zaro)

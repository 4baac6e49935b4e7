# Fuzz targets of the diagnostics library's readers of outside input:
# register scripts, packet files and the frames its tests act on.
foreach(target zaro_register_script_fuzz zaro_packet_file_fuzz zaro_wire_fuzz)
  string(REGEX REPLACE "^zaro_(.*)_fuzz$" "\\1" source ${target})
  diag_fuzz(${target} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${source}_fuzz.cpp LIBS zaro)
  if(TARGET ${target})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
  endif()
endforeach()

# The fuzz adapter (fuzz/fuzz_adapter.h) for the families' fuzz targets of
# their test sets.
add_library(zaro_fuzz_support INTERFACE)
target_include_directories(zaro_fuzz_support INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
target_link_libraries(zaro_fuzz_support INTERFACE zaro)

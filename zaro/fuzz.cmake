# Fuzz targets of the diagnostics library's readers of outside input:
# register scripts, packet files and the frames its tests act on.
foreach(target zaro_register_script_fuzz zaro_packet_file_fuzz zaro_wire_fuzz)
  string(REGEX REPLACE "^zaro_(.*)_fuzz$" "\\1" source ${target})
  diag_fuzz(${target} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${source}_fuzz.cpp LIBS zaro)
  if(TARGET ${target})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
  endif()
endforeach()

# The Dovra test set's verdicts on a received frame.
diag_fuzz(zaro_dovra_check_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/dovra_check_fuzz.cpp
          LIBS zaro)
if(TARGET zaro_dovra_check_fuzz)
  target_include_directories(zaro_dovra_check_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz
                             ${PROJECT_SOURCE_DIR}/adapters/module3/hw
                             ${PROJECT_SOURCE_DIR}/adapters/module3/module
                             ${PROJECT_SOURCE_DIR}/adapters/module3/diag)
endif()

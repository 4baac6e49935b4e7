# Readers of outside input: register scripts, packet files and the frames
# the tests act on. Malformed input gets its error and changes nothing; the
# inputs the fuzz targets found are kept here as cases.
foreach(area script packet_file wire)
  diag_test(zaro_${area}_input_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/${area}_input_test.cpp
    LIBS zaro)
  if(TARGET zaro_${area}_input_test)
    target_include_directories(zaro_${area}_input_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                               ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                               ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
  endif()
endforeach()

# Tests of the Ambri adapter module through the library's real open.
file(GLOB AMBRI_MODULE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ambri_module_*_test.cpp)
diag_test(ambri_module_test SOURCES ${AMBRI_MODULE_TESTS} LIBS nal)
if(TARGET ambri_module_test)
  target_include_directories(ambri_module_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                             ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
endif()

# The hardware-code tests again, on an adapter opened through the module.
file(GLOB AMBRI_REAL_OPEN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ambri_*_test.cpp)
list(FILTER AMBRI_REAL_OPEN_TESTS EXCLUDE REGEX "/ambri_(phy|server|module|rings|chipset|vf|nvmimage)_[^/]*$")
diag_test(ambri_real_open_test SOURCES ${AMBRI_REAL_OPEN_TESTS} LIBS nal)
if(TARGET ambri_real_open_test)
  target_compile_definitions(ambri_real_open_test PRIVATE AMBRI_TEST_REAL_OPEN)
  target_include_directories(ambri_real_open_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                             ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
endif()

# Tests of the Ambri module's NVM image operations, identity words, OTP,
# thermal and firmware answers, through the library's real open.
file(GLOB AMBRI_NVMIMAGE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ambri_nvmimage_*_test.cpp)
diag_test(ambri_nvmimage_test SOURCES ${AMBRI_NVMIMAGE_TESTS} LIBS nal)
if(TARGET ambri_nvmimage_test)
  target_include_directories(ambri_nvmimage_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                             ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
endif()

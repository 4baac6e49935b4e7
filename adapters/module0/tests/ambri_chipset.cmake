# Tests of the chipset-integrated model groups AmbriO to AmbriX against the
# Ambri model: the platform flash, the software flag, NVM, MAC, link and PHY.
file(GLOB AMBRI_CHIPSET_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ambri_chipset_*_test.cpp)
diag_test(ambri_chipset_test SOURCES ${AMBRI_CHIPSET_TESTS} LIBS nal)
if(TARGET ambri_chipset_test)
  target_include_directories(ambri_chipset_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                             ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
endif()

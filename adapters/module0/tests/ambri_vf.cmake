# Tests of SR-IOV: the virtual-function hardware code against the model's
# function windows, enable and discovery, the function adapter, the PF's
# mailbox operations, and the functions opened by the diagnostics library.
file(GLOB AMBRI_VF_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ambri_vf_*_test.cpp)
diag_test(ambri_vf_test SOURCES ${AMBRI_VF_TESTS} LIBS nal)
if(TARGET ambri_vf_test)
  target_include_directories(ambri_vf_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                             ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
endif()

# Tests of the Ambri generic hardware code against the Ambri device model.
file(GLOB AMBRI_GENERIC_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ambri_*_test.cpp)
list(FILTER AMBRI_GENERIC_TESTS EXCLUDE REGEX "/ambri_phy_[^/]*$")
list(FILTER AMBRI_GENERIC_TESTS EXCLUDE REGEX "/ambri_server_[^/]*$")
list(FILTER AMBRI_GENERIC_TESTS EXCLUDE REGEX "/ambri_module_[^/]*$")
list(FILTER AMBRI_GENERIC_TESTS EXCLUDE REGEX "/ambri_rings_[^/]*$")
list(FILTER AMBRI_GENERIC_TESTS EXCLUDE REGEX "/ambri_chipset_[^/]*$")
list(FILTER AMBRI_GENERIC_TESTS EXCLUDE REGEX "/ambri_vf_[^/]*$")
list(FILTER AMBRI_GENERIC_TESTS EXCLUDE REGEX "/ambri_pci_[^/]*$")
diag_test(ambri_test SOURCES ${AMBRI_GENERIC_TESTS} LIBS nal)
if(TARGET ambri_test)
  target_include_directories(ambri_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                             ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
endif()

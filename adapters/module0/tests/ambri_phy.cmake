# Tests of the Ambri PHY code against the Ambri model and its PHY model.
file(GLOB AMBRI_PHY_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ambri_phy_*_test.cpp)
diag_test(ambri_phy_test SOURCES ${AMBRI_PHY_TESTS} LIBS nal)
if(TARGET ambri_phy_test)
  target_include_directories(ambri_phy_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                             ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
endif()

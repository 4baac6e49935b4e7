# Tests of the Ambri PCI Express and server model groups against the Ambri
# model.
file(GLOB AMBRI_SERVER_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ambri_server_*_test.cpp)
diag_test(ambri_server_test SOURCES ${AMBRI_SERVER_TESTS} LIBS nal)
if(TARGET ambri_server_test)
  target_include_directories(ambri_server_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                             ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
endif()

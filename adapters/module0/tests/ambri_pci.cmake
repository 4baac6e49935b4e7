# Tests of the Ambri PCI and PCI-X model groups (AmbriA to AmbriH) against
# the Ambri model.
diag_test(ambri_pci_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ambri_pci_test.cpp LIBS nal)
if(TARGET ambri_pci_test)
  target_include_directories(ambri_pci_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                             ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
endif()

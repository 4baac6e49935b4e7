# Tests of the Ambri PCI and PCI-X model groups (AmbriA to AmbriH) against
# the Ambri model.
diag_family_test(ambri_pci_test SOURCES ambri_pci_test.cpp)

# Tests of the Ambri PCI and PCI-X model groups (AmbriA to AmbriH) against
# the Ambri model.
diag_family_test(ambri_pci_test SOURCES ambri_pci_test.cpp)
# The same tests again on an adapter opened through the module (ambri_fixture.h).
diag_test_again(ambri_pci_test RealOpen AMBRI_TEST_OPEN=real)

# Tests of device records on a system that reports translated resources.
nal_test(nal_pci_translated_test SOURCES pci_translated_test.cpp LIBS nal)

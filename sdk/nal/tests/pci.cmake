# Tests of the PCI, PCI Express, device-record, device-list and firmware-table
# parts of the platform layer.
nal_test(nal_pci_bus_test SOURCES pci_bus_test.cpp LIBS nal)
nal_test(nal_pci_slot_test SOURCES pci_slot_test.cpp LIBS nal)
nal_test(nal_pci_device_test SOURCES pci_device_test.cpp LIBS nal)
nal_test(nal_pci_bios_test SOURCES pci_bios_test.cpp LIBS nal)
nal_test(nal_pci_netdrv_test SOURCES pci_netdrv_test.cpp LIBS nal)
nal_test(nal_pci_host_test SOURCES pci_host_test.cpp LIBS nal)
diag_fuzz(nal_resource_list_fuzz SOURCES pci_resource_list_fuzz.cpp LIBS nal)
if(TARGET nal_resource_list_fuzz)
  target_include_directories(nal_resource_list_fuzz PRIVATE ${NAL_TEST_INCLUDES})
endif()

# Tests of adapter open and release, the module dispatcher and registry, the
# module-private table and the flash part table.
nal_test(nal_open_flash_test SOURCES open_flash_test.cpp LIBS nal)
nal_test(nal_open_module_test SOURCES open_module_test.cpp LIBS nal)
nal_test(nal_open_private_test SOURCES open_private_test.cpp LIBS nal)
nal_test(nal_open_adapter_test SOURCES open_adapter_test.cpp LIBS nal)

# Tests of the flash operations, the generic flash routines and the
# outside-PHY NVM code, against fake slots and the flash test adapter.
nal_test(nal_flash_ops_test SOURCES flash_ops_test.cpp LIBS nal)
nal_test(nal_flash_verify_test SOURCES flash_verify_test.cpp LIBS nal)
nal_test(nal_flash_window_test SOURCES flash_window_test.cpp LIBS nal)
nal_test(nal_flash_program_test SOURCES flash_program_test.cpp LIBS nal)
nal_test(nal_flash_fw_test SOURCES flash_fw_test.cpp LIBS nal)
nal_test(nal_flash_phy_test SOURCES flash_phy_test.cpp LIBS nal)

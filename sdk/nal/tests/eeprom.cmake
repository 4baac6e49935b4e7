# Tests of the generic EEPROM word access, checksums and size detection. The
# simulated EEPROM part comes with the device models (sim_model_common).
nal_test(nal_eeprom_test SOURCES eeprom_checksum_test.cpp eeprom_size_test.cpp LIBS nal)

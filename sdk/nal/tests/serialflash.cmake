# Tests of the bit-banged serial flash code, against the simulated SPI flash.
nal_test(nal_serialflash_test SOURCES serialflash_test.cpp LIBS nal)
nal_test(nal_serialflash_chip_test SOURCES serialflash_chip_test.cpp LIBS nal)

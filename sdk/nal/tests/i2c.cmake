# Tests of the I2C operations (their common-shape checks run in the dispatch test).
nal_test(nal_i2c_test SOURCES i2c_test.cpp LIBS nal)

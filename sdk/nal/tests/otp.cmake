# Tests of the one-time-programmable memory operations and the generic
# OTP routines, against a fake OTP behind a test adapter's slots.
nal_test(nal_otp_test SOURCES otp_test.cpp LIBS nal)

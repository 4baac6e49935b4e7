# Tests of the generic device code: auxiliary windows and receive pools, the transmit buffer
# pool and descriptor copies, the shared ring resources and VF adapter steps, IPsec defaults and
# the further generic operations.
nal_test(nal_gen_windows_test SOURCES gen_windows_test.cpp LIBS nal)
nal_test(nal_gen_txpool_test SOURCES gen_txpool_test.cpp LIBS nal LABELS threads)
nal_test(nal_gen_rings_test SOURCES gen_rings_test.cpp LIBS nal)
nal_test(nal_gen_ipsec_test SOURCES gen_ipsec_test.cpp LIBS nal)

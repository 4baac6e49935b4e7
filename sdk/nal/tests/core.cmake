# Tests of the adapter library core: the adapter structure, the handle
# table and the public operations.
nal_test(nal_core_dispatch_test SOURCES core_dispatch_test.cpp LIBS nal)
nal_test(nal_core_ops_test SOURCES core_ops_test.cpp LIBS nal)
nal_test(nal_core_machine_test SOURCES core_machine_test.cpp LIBS nal)
nal_test(nal_core_handle_review_test SOURCES core_handle_review_test.cpp LIBS nal)

# Tests of the adapter branding, flash-part, physical-layer and connection names.
nal_test(nal_strings_test SOURCES strings_test.cpp LIBS nal)

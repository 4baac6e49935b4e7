# Tests of SR-IOV: the virtual-function hardware code against the model's
# function windows, enable and discovery, the function adapter, the PF's
# mailbox operations, and the functions opened by the diagnostics library.
diag_family_test(ambri_vf_test SOURCES
  ambri_vf_code_test.cpp
  ambri_vf_module_test.cpp)

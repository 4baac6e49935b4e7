# Tests of the Ambri generic hardware code against the Ambri device model.
diag_family_test(ambri_test SOURCES
  ambri_mac_test.cpp
  ambri_manage_test.cpp
  ambri_mbx_test.cpp
  ambri_model_test.cpp
  ambri_nvm_test.cpp
  ambri_protected_test.cpp
  ambri_setup_test.cpp)
# The same tests again on an adapter opened through the module (ambri_fixture.h).
diag_test_again(ambri_test RealOpen AMBRI_TEST_OPEN=real)

# Tests of the Ambri PCI Express and server model groups against the Ambri
# model.
diag_family_test(ambri_server_test SOURCES
  ambri_server_AmbriAD_test.cpp
  ambri_server_AmbriI_test.cpp
  ambri_server_AmbriN_test.cpp
  ambri_server_AmbriY_eee_test.cpp
  ambri_server_AmbriY_link_test.cpp
  ambri_server_AmbriY_nvm_test.cpp
  ambri_server_AmbriY_setup_test.cpp
  ambri_server_AmbriY_test.cpp
  ambri_server_i2c_test.cpp
  ambri_server_nvm_id_test.cpp)

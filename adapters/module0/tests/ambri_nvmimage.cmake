# Tests of the Ambri module's NVM image operations, identity words, OTP,
# thermal and firmware answers, through the library's real open.
diag_family_test(ambri_nvmimage_test SOURCES
  ambri_nvmimage_csum_test.cpp
  ambri_nvmimage_flashwords_test.cpp
  ambri_nvmimage_fwupdate_test.cpp
  ambri_nvmimage_mac_test.cpp
  ambri_nvmimage_otp_test.cpp
  ambri_nvmimage_thermal_test.cpp
  ambri_nvmimage_write_test.cpp)

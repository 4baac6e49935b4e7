# Tests of the chipset-integrated model groups AmbriO to AmbriX against the
# Ambri model: the platform flash, the software flag, NVM, MAC, link and PHY.
diag_family_test(ambri_chipset_test SOURCES
  ambri_chipset_eee_test.cpp
  ambri_chipset_flash_test.cpp
  ambri_chipset_link_test.cpp
  ambri_chipset_ltr_test.cpp
  ambri_chipset_mac_test.cpp
  ambri_chipset_phy_reset_test.cpp
  ambri_chipset_phy_test.cpp
  ambri_chipset_power_test.cpp
  ambri_chipset_reset_test.cpp)

# Tests of the Ambri PHY code against the Ambri model and its PHY model.
diag_family_test(ambri_phy_test SOURCES
  ambri_phy_access_test.cpp
  ambri_phy_link_test.cpp
  ambri_phy_paged_test.cpp
  ambri_phy_status_test.cpp)

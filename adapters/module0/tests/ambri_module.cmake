# Tests of the Ambri adapter module through the library's real open.
diag_family_test(ambri_module_test SOURCES
  ambri_module_chipset_offload_test.cpp
  ambri_module_chipset_test.cpp
  ambri_module_eee_test.cpp
  ambri_module_filters_test.cpp
  ambri_module_flash_test.cpp
  ambri_module_flashmod_test.cpp
  ambri_module_flashwin_access_test.cpp
  ambri_module_flashwin_open_test.cpp
  ambri_module_gaps_mphy_test.cpp
  ambri_module_gaps_setup_test.cpp
  ambri_module_hostif_test.cpp
  ambri_module_hw_test.cpp
  ambri_module_ipsec_test.cpp
  ambri_module_loop_phymodel_test.cpp
  ambri_module_loop_phypage_test.cpp
  ambri_module_loop_script_test.cpp
  ambri_module_nvm_test.cpp
  ambri_module_open_test.cpp
  ambri_module_protflash_test.cpp
  ambri_module_rxpool_test.cpp
  ambri_module_timesync_test.cpp)


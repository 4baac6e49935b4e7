# Tests of the feature operations of the adapter library core: admin and
# control queues, offloads and the receive path, filter set-ups, IPsec and
# per-adapter values, time synchronisation, link modes, NVM and firmware
# operations.
nal_test(nal_feat_queue_test SOURCES feat_queue_test.cpp LIBS nal)
nal_test(nal_feat_rx_test SOURCES feat_rx_test.cpp LIBS nal)
nal_test(nal_feat_filter_test SOURCES feat_filter_test.cpp LIBS nal)
nal_test(nal_feat_ipsec_test SOURCES feat_ipsec_test.cpp LIBS nal)
nal_test(nal_feat_time_test SOURCES feat_time_test.cpp LIBS nal)
nal_test(nal_feat_link_test SOURCES feat_link_test.cpp LIBS nal)
nal_test(nal_feat_nvm_test SOURCES feat_nvm_test.cpp LIBS nal)
nal_test(nal_feat_fw_test SOURCES feat_fw_test.cpp LIBS nal)

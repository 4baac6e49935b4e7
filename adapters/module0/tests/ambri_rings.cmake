# Tests of the Ambri descriptor rings, transmit and receive paths and
# offloads, against the Ambri model's DMA engine, through the real open.
diag_family_test(ambri_rings_test SOURCES
  ambri_rings_count_test.cpp
  ambri_rings_irq_test.cpp
  ambri_rings_loop_line_test.cpp
  ambri_rings_loop_modes_test.cpp
  ambri_rings_offload_test.cpp
  ambri_rings_setup_test.cpp
  ambri_rings_traffic_test.cpp
  ambri_rings_wire_test.cpp)
diag_family_test(ambri_rings_threads_test SOURCES ambri_rings_threads_test.cpp LABELS threads)

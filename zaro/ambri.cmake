# The Ambri family's diagnostic test set (module 0): built into the
# diagnostics library, since its routines call the library's generic ones.
file(GLOB ZARO_AMBRI_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/adapters/module0/diag/*.cpp)
add_library(zaro_ambri_objs OBJECT ${ZARO_AMBRI_SOURCES})
target_include_directories(zaro_ambri_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc
                           ${PROJECT_SOURCE_DIR}/adapters/module0/hw
                           ${PROJECT_SOURCE_DIR}/adapters/module0/module
                           ${PROJECT_SOURCE_DIR}/adapters/module0/diag)
target_link_libraries(zaro_ambri_objs PUBLIC nal)
set(ZARO_OBJECT_LIBRARIES ${ZARO_OBJECT_LIBRARIES} zaro_ambri_objs)

# The test set's tests, one executable each, against the Ambri model.
foreach(test
    ambri_d_dispatch
    ambri_d_entry
    ambri_d_hw
    ambri_d_install
    ambri_d_model_afilter
    ambri_d_model_extloop
    ambri_d_model_features
    ambri_d_model_intr
    ambri_d_model_qav
    ambri_d_model_shadow
    ambri_d_shared
    ambri_d_stats)
  diag_family_test(zaro_${test}_test
    SOURCES ${PROJECT_SOURCE_DIR}/adapters/module0/diag/tests/${test}_test.cpp
    LIBS zaro
    LABELS ambridiag
    INCLUDES ${PROJECT_SOURCE_DIR}/adapters/module0/diag ${PROJECT_SOURCE_DIR}/adapters/module0/tests)
endforeach()

# The library's end-to-end tests on two cabled Ambri adapters.
include(${PROJECT_SOURCE_DIR}/adapters/module0/diag/tests/ambri_wire.cmake)

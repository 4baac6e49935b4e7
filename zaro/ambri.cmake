# The Ambri family's diagnostic test set (module 0): built into the
# diagnostics library, since its routines call the library's generic ones.
file(GLOB ZARO_AMBRI_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/adapters/module0/diag/*.cpp)
add_library(zaro_ambri_objs OBJECT ${ZARO_AMBRI_SOURCES})
target_include_directories(zaro_ambri_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc
                           ${PROJECT_SOURCE_DIR}/adapters/module0 ${PROJECT_SOURCE_DIR}/adapters/module0/diag)
target_link_libraries(zaro_ambri_objs PUBLIC nal)
set(ZARO_OBJECT_LIBRARIES ${ZARO_OBJECT_LIBRARIES} zaro_ambri_objs)

file(GLOB ZARO_AMBRI_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/adapters/module0/diag/tests/*_test.cpp)
foreach(test_source ${ZARO_AMBRI_TESTS})
  get_filename_component(test_name ${test_source} NAME_WE)
  diag_test(zaro_${test_name}
    SOURCES ${test_source}
    LIBS zaro
    LABELS ambridiag)
  if(TARGET zaro_${test_name})
    target_include_directories(zaro_${test_name} PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                               ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library
                               ${PROJECT_SOURCE_DIR}/adapters/module0/diag
                               ${PROJECT_SOURCE_DIR}/adapters/module0/tests)
  endif()
endforeach()

# The Dovra family's diagnostic test set (module 3): built into the
# diagnostics library, since its routines call the library's generic ones.
file(GLOB ZARO_DOVRA_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/adapters/module3/diag/*.cpp)
add_library(zaro_dovra_objs OBJECT ${ZARO_DOVRA_SOURCES})
target_include_directories(zaro_dovra_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc
                           ${PROJECT_SOURCE_DIR}/adapters/module3 ${PROJECT_SOURCE_DIR}/adapters/module3/diag)
target_link_libraries(zaro_dovra_objs PUBLIC nal)
set(ZARO_OBJECT_LIBRARIES ${ZARO_OBJECT_LIBRARIES} zaro_dovra_objs)

file(GLOB ZARO_DOVRA_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/adapters/module3/diag/tests/*_test.cpp)
foreach(test_source ${ZARO_DOVRA_TESTS})
  get_filename_component(test_name ${test_source} NAME_WE)
  diag_test(zaro_${test_name}
    SOURCES ${test_source}
    LIBS zaro
    LABELS dovradiag)
  if(TARGET zaro_${test_name})
    target_include_directories(zaro_${test_name} PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                               ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library
                               ${PROJECT_SOURCE_DIR}/adapters/module3/diag
                               ${PROJECT_SOURCE_DIR}/adapters/module3/tests)
  endif()
endforeach()

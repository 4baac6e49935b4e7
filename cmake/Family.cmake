# The build of an adapter family, from its folder's CMakeLists.txt
# (adapters/moduleN/CMakeLists.txt), in one call:
#
#   diag_family(<name> MODULE <N>
#     [DIAG_SOURCES <source>...]
#     [TEST <executable> SOURCES <source>... [LIBS <lib>...] [LABELS <label>...]
#           [INCLUDES <dir>...] [ONE_PROCESS] [AGAIN <prefix> <VARIABLE=VALUE>]]...
#     [FUZZ <target> SOURCES <source>... [LIBS <lib>...] [INCLUDES <dir>...]]...)
#
# Paths are relative to the family's folder; every list is explicit, one
# source a line. It defines:
#   <name>_family        INTERFACE: the family's include folders (hw/,
#                        module/). Only the family's own code, its test set,
#                        tests, fuzz targets and benchmarks link it: no other
#                        target finds a header of the family.
#   <name>_module_objs   OBJECT: every source of hw/ and module/, built into
#                        the adapter library (nal).
#   zaro_<name>_objs     OBJECT (with DIAG_SOURCES): the test set (diag/),
#                        built into the diagnostics library (zaro), whose
#                        generic routines it calls.
#   <name>_test_support  INTERFACE: the include folders the family's tests
#                        and fuzz targets need (its own with diag/ and
#                        tests/, the adapter library's test support
#                        sdk/nal/tests and driver channel, sdk/nal/inc). A
#                        test outside the folder that needs the family's
#                        headers (host/tests) links it.
#   each TEST            a test executable (diag_test) linked with the
#                        adapter library and the test support; AGAIN runs
#                        its cases once more with the variable set
#                        (diag_test_again).
#   each FUZZ            a libFuzzer target (diag_fuzz), linked so too.
function(diag_family name)
  # The arguments before the first TEST or FUZZ are the family's; each TEST
  # and FUZZ starts a group of its own.
  set(head "")
  set(count 0)
  set(group "")
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "TEST" OR arg STREQUAL "FUZZ")
      math(EXPR count "${count} + 1")
      set(group group_${count})
      set(${group}_kind ${arg})
      set(${group}_args "")
    elseif(group STREQUAL "")
      list(APPEND head "${arg}")
    else()
      list(APPEND ${group}_args "${arg}")
    endif()
  endforeach()
  cmake_parse_arguments(F "" "MODULE" "DIAG_SOURCES" ${head})
  if(F_UNPARSED_ARGUMENTS OR NOT DEFINED F_MODULE)
    message(FATAL_ERROR "diag_family(${name}): MODULE N, then DIAG_SOURCES, TEST and FUZZ "
                        "(unexpected: ${F_UNPARSED_ARGUMENTS})")
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT dir MATCHES "/adapters/module${F_MODULE}$")
    message(FATAL_ERROR "diag_family(${name} MODULE ${F_MODULE}) belongs in "
                        "adapters/module${F_MODULE}/CMakeLists.txt, not ${dir}")
  endif()

  # The family's headers, for its own code and its tests.
  add_library(${name}_family INTERFACE)
  target_include_directories(${name}_family INTERFACE ${dir}/hw ${dir}/module)

  # The hardware code and the module, built into the adapter library with
  # its compile settings and include path; the family's folders stay off the
  # library's public path.
  file(GLOB module_sources CONFIGURE_DEPENDS ${dir}/hw/*.cpp ${dir}/module/*.cpp)
  add_library(${name}_module_objs OBJECT ${module_sources})
  target_include_directories(${name}_module_objs PRIVATE
                             $<TARGET_PROPERTY:nal,INCLUDE_DIRECTORIES>)
  target_compile_definitions(${name}_module_objs PRIVATE
                             $<TARGET_PROPERTY:nal,COMPILE_DEFINITIONS>)
  target_link_libraries(${name}_module_objs PRIVATE ${name}_family diag_os)
  target_link_libraries(nal PRIVATE ${name}_module_objs)

  # The test set, built into the diagnostics library (zaro/families.cmake
  # collects it).
  set(test_includes "")
  if(F_DIAG_SOURCES)
    add_library(zaro_${name}_objs OBJECT ${F_DIAG_SOURCES})
    target_include_directories(zaro_${name}_objs PUBLIC ${PROJECT_SOURCE_DIR}/zaro/inc
                               PRIVATE ${dir}/diag)
    target_link_libraries(zaro_${name}_objs PUBLIC nal PRIVATE ${name}_family)
    set_property(GLOBAL APPEND PROPERTY DIAG_FAMILY_DIAG_LIBRARIES zaro_${name}_objs)
    list(APPEND test_includes ${dir}/diag)
  endif()
  if(IS_DIRECTORY ${dir}/tests)
    list(APPEND test_includes ${dir}/tests)
  endif()

  add_library(${name}_test_support INTERFACE)
  target_include_directories(${name}_test_support INTERFACE ${test_includes}
                             ${PROJECT_SOURCE_DIR}/sdk/nal/tests
                             ${PROJECT_SOURCE_DIR}/sdk/nal/src/winnt_wdm/library)
  target_link_libraries(${name}_test_support INTERFACE ${name}_family nal_headers)

  set(groups "")
  if(count GREATER 0)
    foreach(index RANGE 1 ${count})
      list(APPEND groups group_${index})
    endforeach()
  endif()
  foreach(group IN LISTS groups)
    list(POP_FRONT ${group}_args target)
    cmake_parse_arguments(G "ONE_PROCESS" "" "SOURCES;LIBS;LABELS;INCLUDES;AGAIN" ${${group}_args})
    if(G_UNPARSED_ARGUMENTS OR NOT G_SOURCES)
      message(FATAL_ERROR "diag_family(${name}): ${${group}_kind} ${target} needs SOURCES "
                          "(unexpected: ${G_UNPARSED_ARGUMENTS})")
    endif()
    if(${group}_kind STREQUAL "TEST")
      set(one_process "")
      if(G_ONE_PROCESS)
        set(one_process ONE_PROCESS)
      endif()
      diag_test(${target} SOURCES ${G_SOURCES} LIBS nal ${name}_test_support ${G_LIBS}
                LABELS ${G_LABELS} INCLUDES ${G_INCLUDES} ${one_process})
      if(G_AGAIN)
        diag_test_again(${target} ${G_AGAIN})
      endif()
    else()
      diag_fuzz(${target} SOURCES ${G_SOURCES} LIBS nal ${name}_test_support ${G_LIBS})
      if(TARGET ${target} AND G_INCLUDES)
        target_include_directories(${target} PRIVATE ${G_INCLUDES})
      endif()
    endif()
  endforeach()
endfunction()

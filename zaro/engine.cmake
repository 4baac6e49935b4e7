# The transmit/receive engine: lock-step and its variants, the loops and
# their threads, same-packet and custom-blast transmission, frame acceptance
# and counting.
set(ZARO_ENGINE_SOURCES "")
foreach(area lockstep send loops blast accept ext offload family)
  list(APPEND ZARO_ENGINE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/zarodiag_${area}.cpp)
endforeach()
add_library(zaro_engine_objs OBJECT ${ZARO_ENGINE_SOURCES})
target_include_directories(zaro_engine_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc)
target_link_libraries(zaro_engine_objs PUBLIC nal)
set(ZARO_OBJECT_LIBRARIES ${ZARO_OBJECT_LIBRARIES} zaro_engine_objs)

# Tests over a software-loopback test family (engine_fixture.h); the threaded
# runs carry the threads label.
foreach(area lockstep accept loops blast ext)
  set(labels "")
  if(area STREQUAL "loops" OR area STREQUAL "ext")
    set(labels threads)
  endif()
  diag_test(zaro_engine_${area}_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/engine_${area}_test.cpp
    LIBS zaro
    LABELS ${labels})
  if(TARGET zaro_engine_${area}_test)
    target_include_directories(zaro_engine_${area}_test PRIVATE ${PROJECT_SOURCE_DIR}/sdk/nal/tests)
  endif()
endforeach()

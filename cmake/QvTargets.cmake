# Helpers shared by every folder.
include_guard(GLOBAL)

find_package(GTest QUIET)
find_package(Threads REQUIRED)

# qv_add_gtest(NAME SOURCES ... LIBS ... [GUI] [ENV k=v ...])
# One GoogleTest executable and one ctest entry; GUI tests run on Qt's offscreen platform.
function(qv_add_gtest name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QV_BIN_DIR="$<TARGET_FILE_DIR:${name}>")
  add_test(NAME ${name} COMMAND ${name})
  set(env ${T_ENV})
  if(T_GUI)
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()

# qv_object_lib(NAME SOURCES ... [PUBLIC_LIBS ...] [LIBS ...]): one folder's code, linked into
# a shared library. PUBLIC_LIBS: what its headers include; LIBS: what only its sources use
# (linked into the library that takes the objects, never seen by its users' compilers).
function(qv_object_lib name)
  cmake_parse_arguments(T "" "" "SOURCES;PUBLIC_LIBS;LIBS" ${ARGN})
  add_library(${name} OBJECT ${T_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${T_PUBLIC_LIBS} PRIVATE ${T_LIBS})
endfunction()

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

# qv_add_listed_subdirectories(folder...): adds each folder, then stops configuring when a
# folder below this one holds a CMakeLists.txt that is not listed, so that a new suite or
# benchmark cannot be left out without notice. The lists stay what states the build.
function(qv_add_listed_subdirectories)
  foreach(d ${ARGN})
    add_subdirectory(${d})
  endforeach()
  file(GLOB_RECURSE present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(f ${present})
    get_filename_component(d ${f} DIRECTORY)
    if(NOT d IN_LIST ARGN)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${d} has a CMakeLists.txt but is not in the list of "
                          "${CMAKE_CURRENT_LIST_FILE}")
    endif()
  endforeach()
endfunction()

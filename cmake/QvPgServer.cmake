# One PostgreSQL server per build tree for the tests that need one: started by a ctest
# fixture before them and stopped after them, also when they fail. A server that
# cannot start fails its setup test, and ctest then fails the run.
include_guard(GLOBAL)

# A cache entry, so that every folder sees it: the guard above reads this file once.
set(QV_PG_TEST_STATE ${CMAKE_BINARY_DIR}/pg-test-server CACHE INTERNAL "the tests' PostgreSQL server state")
add_test(NAME pg_test_server_start COMMAND ${CMAKE_SOURCE_DIR}/scripts/pg-test-server start ${QV_PG_TEST_STATE})
add_test(NAME pg_test_server_stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/pg-test-server stop ${QV_PG_TEST_STATE})
set_tests_properties(pg_test_server_start PROPERTIES FIXTURES_SETUP qv_pg_server)
set_tests_properties(pg_test_server_stop PROPERTIES FIXTURES_CLEANUP qv_pg_server)

# qv_uses_pg_server(TEST ...): the tests run with the server up and find it through
# QV_PG_TEST_STATE (the folder holding its url, host and port).
function(qv_uses_pg_server)
  foreach(t ${ARGN})
    set_tests_properties(${t} PROPERTIES FIXTURES_REQUIRED qv_pg_server)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT QV_PG_TEST_STATE=${QV_PG_TEST_STATE})
  endforeach()
endfunction()

# The recovery-catalog query of the synchronisation run (static library
# vxcatquery) and its tests, run against the SQL-client stand-in found first
# in PATH (the stand-in is built into ${CMAKE_BINARY_DIR}/standin/bin).
add_library(vxcatquery STATIC ${CMAKE_CURRENT_LIST_DIR}/vexocatquery.cpp)
target_include_directories(vxcatquery PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vxcatquery PUBLIC vxbptree vxagent)

vexo_add_gtest(test_utility_catquery LABEL utility
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test/catquery_test.cpp
  LIBS vxcatquery
  ENV "PATH=${CMAKE_BINARY_DIR}/standin/bin:$ENV{PATH}")
if(TARGET test_utility_catquery)
  target_include_directories(test_utility_catquery PRIVATE
    ${CMAKE_SOURCE_DIR}/standin/sqlplus/test
    ${CMAKE_SOURCE_DIR}/agents/common/test
    ${CMAKE_SOURCE_DIR}/agents/oracle/common/test)
  target_compile_definitions(test_utility_catquery PRIVATE
    SQLCATALOG_PATH="$<TARGET_FILE:sqlcatalog>"
    SQLPLUS_STANDIN_BIN="${CMAKE_BINARY_DIR}/standin/bin")
  add_dependencies(test_utility_catquery sqlplus sqlcatalog vxcatalogs)
endif()

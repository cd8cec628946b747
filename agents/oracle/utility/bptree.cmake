# The in-memory search tree of the catalog synchronisation run: a small static
# library of its own, built on the client layer's traced memory.
add_library(vxbptree STATIC ${CMAKE_CURRENT_LIST_DIR}/bptree.cpp)
target_include_directories(vxbptree PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vxbptree PUBLIC vxclient)

vexo_add_gtest(test_utility_bptree LABEL utility
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test/bptree_test.cpp LIBS vxbptree)

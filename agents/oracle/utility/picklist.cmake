# The pick list of the catalog synchronisation run: a small static library of
# its own on the client layer's console, and its tests (in process with the
# build's catalog, and on pseudo-terminals of chosen sizes).
add_library(vxpicklist STATIC ${CMAKE_CURRENT_LIST_DIR}/picklist.cpp)
target_include_directories(vxpicklist PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vxpicklist PUBLIC vxclient)

vexo_add_gtest(test_utility_picklist LABEL utility
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test/picklist_test.cpp LIBS vxpicklist util)
if(TARGET test_utility_picklist)
  target_include_directories(test_utility_picklist PRIVATE
    ${CMAKE_SOURCE_DIR}/agents/common/test)
  target_compile_definitions(test_utility_picklist PRIVATE
    VX_CATALOG_DIR="${VEXO_CATALOG_DIR}")
  add_dependencies(test_utility_picklist vxcatalogs)
endif()

# Test helpers: vexo_add_gtest builds one GoogleTest program and registers each
# of its tests with CTest under the subsystem's label. Tests and the CMake
# code that sets them up use the build tree's settings (VEXO_TREE_INSTALL_DIR,
# VEXO_TREE_API_DIR, VEXO_TREE_PROXYCOPY_LIB, and vexo_build_config.h in the
# sources), never the configured VEXO_INSTALL_DIR and its kind, which only
# the installed deliverables read.
if(VEXO_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# vexo_add_gtest(<name> LABEL <label> [THREADS] SOURCES <files...>
#                [LIBS <targets...>] [ENV <VAR=value...>] [RESOURCE_LOCK <name>])
# THREADS: see vexo_label_threads.
function(vexo_add_gtest name)
  if(NOT VEXO_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "THREADS" "LABEL;RESOURCE_LOCK" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Only properties with a value: an empty one would shift every pair after it.
  set(props LABELS "${T_LABEL}" TIMEOUT 300)
  if(T_ENV)
    list(APPEND props ENVIRONMENT "${T_ENV}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  if(T_THREADS)
    vexo_label_threads(${name} ${T_LABEL})
  endif()
endfunction()

# vexo_label_threads(<target> <label>): gives every test that
# gtest_discover_tests found in <target> the label "threads" besides <label>:
# the program runs threads or several processes on shared state, so the
# ThreadSanitizer build runs it. (The discovery cannot pass a list of labels;
# this file, read by CTest after the discovered tests, sets both.)
function(vexo_label_threads target label)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_threads.cmake)
  file(WRITE ${file}
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${label};threads\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

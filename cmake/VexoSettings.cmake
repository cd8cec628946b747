# Compiler flags and the build-time settings of the agent: the install
# directory, the storage-API directory and the proxy-copy library path. They are
# compiled in as constants (no environment variable overrides them).
#
# Every build has two sets of them. The configured settings (the cache
# variables below) go into the installed deliverables. The build tree's
# settings go into everything that runs in the build tree: the tests, the
# stand-ins, the demo and the build tree's own libmmlink.so, agentcfg and
# catprune; they point under ${VEXO_STAGE_ROOT}, so nothing there needs root or
# writes outside the build tree, whatever the configured paths are. A staging
# build (VEXO_STAGING) configures paths inside the build tree, so both sets are
# the same and the build tree's deliverables are the installed ones.
#
# The settings are read by the code through pssettings.h, whose constants one
# of two small libraries defines: vxsettings_tree (the build tree's) or
# vxsettings_installed (the configured ones, linked into the installed copies
# that VexoInstall.cmake makes). vexo_build_config.h carries the build tree's
# settings as macros for the tests and the stand-ins.

add_compile_options(-Wall -Wextra -Wformat=2 -Wno-unused-parameter)
if(VEXO_WERROR)
  add_compile_options(-Werror)
endif()

# The distribution's hardening, in every build: stack protector, full RELRO
# with immediate binding, position-independent programs. The fortified C
# library calls need optimisation, and the sanitizers check those calls
# themselves, so the optimised builds without a sanitizer add them.
add_compile_options(-fstack-protector-strong)
add_link_options(-Wl,-z,relro -Wl,-z,now)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(VEXO_FORTIFY OFF)
if(NOT (VEXO_SANITIZE OR VEXO_TSAN OR CMAKE_BUILD_TYPE STREQUAL "Debug"))
  set(VEXO_FORTIFY ON)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()
if(VEXO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VEXO_FUZZ)
  # Coverage for libFuzzer in every library the targets link.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(VEXO_TSAN)
  if(VEXO_SANITIZE)
    message(FATAL_ERROR "VEXO_TSAN and VEXO_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

set(VEXO_STAGE_ROOT "${CMAKE_BINARY_DIR}/stage")
if(VEXO_STAGING)
  set(_vexo_install_default "${VEXO_STAGE_ROOT}/opt/ostara/dpt/client/oracle/bin64")
  set(_vexo_api_default     "${VEXO_STAGE_ROOT}/opt/ostara/dpt/client/api/bin64")
  set(_vexo_pc_default      "${VEXO_STAGE_ROOT}/usr/lib64/libVexoPC64.so")
else()
  set(_vexo_install_default "/opt/ostara/dpt/client/oracle/bin64")
  set(_vexo_api_default     "/opt/ostara/dpt/client/api/bin64")
  set(_vexo_pc_default      "/usr/lib64/libVexoPC64.so")
endif()

set(VEXO_INSTALL_DIR   "${_vexo_install_default}" CACHE PATH     "Agent install directory (catalogs, option file, password file)")
set(VEXO_API_DIR       "${_vexo_api_default}"     CACHE PATH     "Storage API directory")
set(VEXO_PROXYCOPY_LIB "${_vexo_pc_default}"      CACHE FILEPATH "Path of the proxy-copy library")

# The build tree's settings: the configured ones in a staging build, else the
# configured paths under the staging root.
foreach(setting INSTALL_DIR API_DIR PROXYCOPY_LIB)
  set(_value "${VEXO_${setting}}")
  # Each is pasted into C sources and the installation's paths: a plain
  # absolute path, no "." or ".." part, no empty part, no trailing "/".
  if(NOT _value MATCHES "^(/[^/]+)+$" OR _value MATCHES "/\\.\\.?(/|$)"
     OR _value MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "VEXO_${setting} must be a plain absolute path (no \".\" or \"..\" part, no trailing \"/\", no quote, backslash or line break): '${_value}'")
  endif()
  if(VEXO_STAGING)
    set(VEXO_TREE_${setting} "${_value}")
  else()
    set(VEXO_TREE_${setting} "${VEXO_STAGE_ROOT}${_value}")
  endif()
endforeach()

# Whether the proxy-copy stand-in can take the build tree's library path (it
# is only ever copied there inside the staging root).
string(FIND "${VEXO_TREE_PROXYCOPY_LIB}" "${VEXO_STAGE_ROOT}/" _pc_in_stage)
if(_pc_in_stage EQUAL 0)
  set(VEXO_TREE_PC_STAGED ON)
else()
  set(VEXO_TREE_PC_STAGED OFF)
endif()

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/include)
configure_file(${CMAKE_SOURCE_DIR}/cmake/vexo_build_config.h.in
               ${CMAKE_BINARY_DIR}/include/vexo_build_config.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/include)

# vxsettings_<set>: the one source that defines the constants of pssettings.h.
function(vexo_settings_library set install api pc)
  set(SETTINGS_INSTALL_DIR "${install}")
  set(SETTINGS_API_DIR "${api}")
  set(SETTINGS_PROXYCOPY_LIB "${pc}")
  set(src ${CMAKE_BINARY_DIR}/settings/${set}/vexo_settings.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/vexo_settings.cpp.in ${src} @ONLY)
  add_library(vxsettings_${set} STATIC ${src})
  target_include_directories(vxsettings_${set} PRIVATE ${CMAKE_SOURCE_DIR}/agents/common)
endfunction()
vexo_settings_library(tree "${VEXO_TREE_INSTALL_DIR}" "${VEXO_TREE_API_DIR}" "${VEXO_TREE_PROXYCOPY_LIB}")
vexo_settings_library(installed "${VEXO_INSTALL_DIR}" "${VEXO_API_DIR}" "${VEXO_PROXYCOPY_LIB}")

# What a program or library that links the agent's layers gets: the
# configured settings when it is an installed copy (target property
# VEXO_INSTALLED_COPY), the build tree's otherwise. vxclient, the lowest layer
# that reads them, links this.
set(VEXO_SETTINGS_LIBRARY
  "$<IF:$<BOOL:$<TARGET_PROPERTY:VEXO_INSTALLED_COPY>>,vxsettings_installed,vxsettings_tree>")

# Compiler flags and the build-time settings of the agent: the install
# directory, the storage-API directory and the proxy-copy library path. They are
# compiled in as constants (no environment variable overrides them); a staging
# build points them into the build tree so tests and the demo need no root.

add_compile_options(-Wall -Wextra -Wformat=2 -Wno-unused-parameter)
if(VEXO_WERROR)
  add_compile_options(-Werror)
endif()
if(VEXO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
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

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/include)
configure_file(${CMAKE_SOURCE_DIR}/cmake/vexo_build_config.h.in
               ${CMAKE_BINARY_DIR}/include/vexo_build_config.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/include)

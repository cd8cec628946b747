# Installation of the deliverables (cmake --install, honouring DESTDIR) and
# their Debian package (cpack -G DEB in the build directory).
#
# libmmlink.so, agentcfg, catprune and the language directory en_US of the
# message catalogs go into the configured install directory, owned by whoever
# installs (root on a database host) and writable by nobody else: the catalogs'
# texts are format templates the agent trusts, and the library runs inside the
# database's processes. No stand-in, test or benchmark is installed.
#
# In a staging build the build tree's deliverables are the installed ones. In
# any other build they carry the build tree's settings, so the installed files
# are copies of them, linked with the configured settings.

set(VEXO_DELIVERABLES mmlink agentcfg catprune)

# vexo_installed_copy(<target>): <target>_installed, built from the sources,
# libraries and options of <target> with the configured settings, into
# ${CMAKE_BINARY_DIR}/installed. Called after every folder has added to the
# deliverables, so nothing added later is missed.
function(vexo_installed_copy target)
  set(copy ${target}_installed)
  get_target_property(type ${target} TYPE)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(files)
  foreach(src IN LISTS sources)
    if(NOT IS_ABSOLUTE "${src}" AND NOT src MATCHES "^\\$<")
      set(src "${dir}/${src}")
    endif()
    list(APPEND files "${src}")
  endforeach()
  if(type STREQUAL "SHARED_LIBRARY")
    add_library(${copy} SHARED ${files})
  elseif(type STREQUAL "EXECUTABLE")
    add_executable(${copy} ${files})
  else()
    message(FATAL_ERROR "vexo_installed_copy: ${target} is neither a shared library nor a program")
  endif()
  foreach(prop LINK_LIBRARIES LINK_OPTIONS LINK_DEPENDS COMPILE_DEFINITIONS COMPILE_OPTIONS
               COMPILE_FEATURES INCLUDE_DIRECTORIES CXX_VISIBILITY_PRESET
               VISIBILITY_INLINES_HIDDEN SKIP_BUILD_RPATH INSTALL_RPATH OUTPUT_NAME)
    get_target_property(value ${target} ${prop})
    if(NOT value STREQUAL "value-NOTFOUND")
      if(prop STREQUAL "LINK_LIBRARIES")
        # A deliverable that links another links that one's copy.
        set(linked)
        foreach(lib IN LISTS value)
          if(lib IN_LIST VEXO_DELIVERABLES)
            set(lib ${lib}_installed)
          endif()
          list(APPEND linked "${lib}")
        endforeach()
        set(value "${linked}")
      endif()
      set_property(TARGET ${copy} PROPERTY ${prop} "${value}")
    endif()
  endforeach()
  get_target_property(output ${target} OUTPUT_NAME)
  if(NOT output)
    set_property(TARGET ${copy} PROPERTY OUTPUT_NAME ${target})
  endif()
  get_target_property(deps ${target} MANUALLY_ADDED_DEPENDENCIES)
  if(deps)
    add_dependencies(${copy} ${deps})
  endif()
  set_target_properties(${copy} PROPERTIES
    VEXO_INSTALLED_COPY ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/installed
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/installed)
endfunction()

set(_vexo_installed)
foreach(target IN LISTS VEXO_DELIVERABLES)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "deliverable ${target} is not defined")
  endif()
  if(VEXO_STAGING)
    list(APPEND _vexo_installed ${target})
  else()
    vexo_installed_copy(${target})
    list(APPEND _vexo_installed ${target}_installed)
  endif()
endforeach()

# Modes: programs and the library 0755, catalogs 0644, directories 0755,
# whatever the installer's umask.
set(_vexo_exec_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                    WORLD_READ WORLD_EXECUTE)
set(_vexo_file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${_vexo_exec_mode})

install(TARGETS ${_vexo_installed}
  LIBRARY DESTINATION ${VEXO_INSTALL_DIR} PERMISSIONS ${_vexo_exec_mode}
  RUNTIME DESTINATION ${VEXO_INSTALL_DIR} PERMISSIONS ${_vexo_exec_mode})
install(FILES ${VEXO_CATALOG_FILES}
  DESTINATION ${VEXO_INSTALL_DIR}/en_US PERMISSIONS ${_vexo_file_mode})

# The Debian package: the same files, with the agent's version from its
# identity header (the project's version) and the run-time dependencies that
# dpkg-shlibdeps finds (libmmlink.so, which agentcfg needs, is the package's
# own).
set(VEXO_PACKAGE_MAINTAINER "Vexo maintainers <root@localhost>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexo-agent-oracle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vexo")
set(CPACK_PACKAGE_CONTACT "${VEXO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Vexo Agent for Oracle: RMAN media-management library and its utilities")
set(CPACK_PACKAGE_DESCRIPTION
    "libmmlink.so, the media-management library that Oracle RMAN loads through the
SBT interface to store, restore, list and delete backup pieces on the central
storage server; agentcfg, which sets the agent's password and shows its
configuration; catprune, which deletes backup objects that no recovery catalog
knows any more; and their English message catalogs. The storage server's
client API library is installed separately.")
# Every path is absolute: no installation prefix of its own in the package.
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(VEXO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VEXO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  string(REGEX REPLACE "^/" "" _vexo_private_dir "${VEXO_INSTALL_DIR}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${_vexo_private_dir}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0)")
endif()
include(CPack)

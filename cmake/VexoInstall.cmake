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
  set(installed ${target})
  if(NOT VEXO_STAGING)
    vexo_installed_copy(${target})
    set(installed ${target}_installed)
  endif()
  list(APPEND _vexo_installed ${installed})
  # An installed program that links the library (agentcfg) finds it beside
  # itself: a run path relative to the program, so the loader looks in the
  # root-owned install directory it sits in and in no other fixed or writable
  # place, and no loader configuration of the host changes.
  get_target_property(type ${installed} TYPE)
  get_target_property(linked ${installed} LINK_LIBRARIES)
  if(type STREQUAL "EXECUTABLE" AND (mmlink IN_LIST linked OR mmlink_installed IN_LIST linked))
    set_target_properties(${installed} PROPERTIES
      SKIP_BUILD_RPATH OFF BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "\$ORIGIN")
    target_link_options(${installed} PRIVATE -Wl,--enable-new-dtags)
  endif()
endforeach()

# Modes: programs 0755, the library and the catalogs 0644, directories 0755,
# whatever the installer's umask.
set(_vexo_exec_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                    WORLD_READ WORLD_EXECUTE)
set(_vexo_file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${_vexo_exec_mode})

# file(INSTALL) creates missing directories through the umask, so
# vexo_install_dirs(<dir> <own> [install options]) makes them first: every
# missing one on the way to <dir> (an absolute path) 0755, and <dir> itself
# 0755 even when it exists when <own> is ON (the installation's own
# directory). Parents that exist are left as they are.
function(vexo_install_dirs dir own)
  string(REGEX REPLACE "^/" "" rel "${dir}")
  string(REPLACE "/" ";" parts "${rel}")
  set(always "")
  if(own)
    set(always "\$ENV{DESTDIR}${dir}")
  endif()
  install(CODE "
    set(_vexo_path \"\$ENV{DESTDIR}\")
    foreach(_vexo_part ${parts})
      string(APPEND _vexo_path \"/\${_vexo_part}\")
      if(NOT IS_DIRECTORY \"\${_vexo_path}\" OR _vexo_path STREQUAL \"${always}\")
        file(MAKE_DIRECTORY \"\${_vexo_path}\")
        file(CHMOD \"\${_vexo_path}\" DIRECTORY_PERMISSIONS ${_vexo_exec_mode})
      endif()
    endforeach()
  " ${ARGN})
endfunction()
vexo_install_dirs(${VEXO_INSTALL_DIR} ON)
vexo_install_dirs(${VEXO_INSTALL_DIR}/en_US ON)

install(TARGETS ${_vexo_installed}
  LIBRARY DESTINATION ${VEXO_INSTALL_DIR} PERMISSIONS ${_vexo_file_mode}
  RUNTIME DESTINATION ${VEXO_INSTALL_DIR} PERMISSIONS ${_vexo_exec_mode})
install(FILES ${VEXO_CATALOG_FILES}
  DESTINATION ${VEXO_INSTALL_DIR}/en_US PERMISSIONS ${_vexo_file_mode})

# The Debian package: the same files, stripped (the unstripped ones stay in
# the build tree for debugging), with the agent's version from its identity
# header (the project's version), the run-time dependencies that
# dpkg-shlibdeps finds (libmmlink.so, which agentcfg needs, is the package's
# own), Debian's copyright file and changelog, and a postrm script that
# removes the agent's password files on purge.
set(VEXO_PACKAGE_MAINTAINER "Vexo maintainers <maintainers@vexo.example>" CACHE STRING
    "Maintainer field of the Debian package (name and mail address)")
# A build directory configured before keeps the placeholder it cached then.
if(VEXO_PACKAGE_MAINTAINER STREQUAL "Vexo maintainers <root@localhost>")
  set_property(CACHE VEXO_PACKAGE_MAINTAINER PROPERTY VALUE "Vexo maintainers <maintainers@vexo.example>")
endif()
if(NOT VEXO_PACKAGE_MAINTAINER MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "VEXO_PACKAGE_MAINTAINER must be a name and a mail address, \"Name <user@host>\": '${VEXO_PACKAGE_MAINTAINER}'")
endif()
if(VEXO_INSTALL_DIR MATCHES "'")
  message(FATAL_ERROR "VEXO_INSTALL_DIR may not hold a single quote (the package's scripts name it): '${VEXO_INSTALL_DIR}'")
endif()

set(_vexo_deb_dir ${CMAKE_BINARY_DIR}/debian)
set(_vexo_doc_dir /usr/share/doc/vexo-agent-oracle)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${_vexo_deb_dir}/changelog @ONLY)
# Compressed as Debian does: best compression, no name or time stamp.
execute_process(COMMAND gzip -9nc ${_vexo_deb_dir}/changelog
  OUTPUT_FILE ${_vexo_deb_dir}/changelog.gz RESULT_VARIABLE _vexo_gzip_rc)
if(NOT _vexo_gzip_rc EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${_vexo_deb_dir}/changelog")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/postrm.in ${_vexo_deb_dir}/postrm @ONLY
  FILE_PERMISSIONS ${_vexo_exec_mode})
# Only the package carries them (component "debian", left out of a plain
# cmake --install).
vexo_install_dirs(${_vexo_doc_dir} OFF COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${_vexo_deb_dir}/changelog.gz
  DESTINATION ${_vexo_doc_dir} PERMISSIONS ${_vexo_file_mode}
  COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexo-agent-oracle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vexo")
set(CPACK_PACKAGE_CONTACT "${VEXO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEXO_PACKAGE_MAINTAINER}")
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
# One package of the deliverables and Debian's files.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_vexo_deb_dir}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
find_program(VEXO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VEXO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  string(REGEX REPLACE "^/" "" _vexo_private_dir "${VEXO_INSTALL_DIR}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${_vexo_private_dir}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0)")
endif()
include(CPack)

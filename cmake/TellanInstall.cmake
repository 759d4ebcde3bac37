# Install rules: an FHS tree (programs in bin, libraries in lib, headers in include/tellan,
# shipped profile and language files in share/tellan) and the CMake package Tellan.  Components:
# runtime (programs, libraries, shipped files), dev (headers, the CMake package, the library
# links); the Debian packages tellan and tellan-dev (cmake/TellanPackage.cmake).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# What names no component (the shipped files, the man page) goes with the programs.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)

set(TELLAN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/tellan)
set(TELLAN_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/tellan)
set(TELLAN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tellan)

# The shipped files as seen from an installed program: the program directory logic looks there
# to tell an installed tree from a build tree.
file(RELATIVE_PATH TELLAN_SHARE_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/tellan)

# Installed programs find the libraries relative to themselves, so that a tree installed under
# any prefix runs as it is; the system's library directory needs no run path.
list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES ${CMAKE_INSTALL_FULL_LIBDIR} _tellan_system_libdir)
if(_tellan_system_libdir EQUAL -1)
  file(RELATIVE_PATH _tellan_lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(TELLAN_PROGRAM_RPATH "$ORIGIN/${_tellan_lib_from_bin}")
  set(TELLAN_LIBRARY_RPATH "$ORIGIN")
else()
  set(TELLAN_PROGRAM_RPATH "")
  set(TELLAN_LIBRARY_RPATH "")
endif()

# tellan_install_library(<target> [HEADERS <dir>...] [FILES <header>...])
# Installs a shared library into the export set of the package, its export header and its public
# headers: each HEADERS directory keeps its name under include/tellan (platform/include/platform
# -> include/tellan/platform), so that users include what the sources include.
function(tellan_install_library target)
  cmake_parse_arguments(ARG "" "" "HEADERS;FILES" ${ARGN})
  # Include directories of the source and build trees mean nothing in an installed tree.
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(kept)
  foreach(dir IN LISTS dirs)
    string(FIND "${dir}" "${PROJECT_SOURCE_DIR}/" in_source)
    string(FIND "${dir}" "${PROJECT_BINARY_DIR}/" in_build)
    if(in_source EQUAL 0 OR in_build EQUAL 0)
      list(APPEND kept "$<BUILD_INTERFACE:${dir}>")
    else()
      list(APPEND kept "${dir}")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${kept}"
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "${TELLAN_LIBRARY_RPATH}")
  install(TARGETS ${target} EXPORT TellanTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    INCLUDES DESTINATION ${TELLAN_INSTALL_INCLUDEDIR})
  get_target_property(export_header ${target} TELLAN_EXPORT_HEADER)
  install(FILES ${export_header} ${ARG_FILES} DESTINATION ${TELLAN_INSTALL_INCLUDEDIR} COMPONENT dev)
  foreach(dir IN LISTS ARG_HEADERS)
    install(DIRECTORY ${dir} DESTINATION ${TELLAN_INSTALL_INCLUDEDIR} COMPONENT dev FILES_MATCHING PATTERN "*.h")
  endforeach()
endfunction()

# tellan_install_program(<target>...): programs into bin, finding the libraries from there.
function(tellan_install_program)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${TELLAN_PROGRAM_RPATH}")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endforeach()
endfunction()

# The package: find_package(Tellan) gives Tellan::Graph, Tellan::Brevan and what they stand on.
function(tellan_install_package)
  install(EXPORT TellanTargets NAMESPACE Tellan:: DESTINATION ${TELLAN_INSTALL_CMAKEDIR} COMPONENT dev)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TellanConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TellanConfig.cmake
    INSTALL_DESTINATION ${TELLAN_INSTALL_CMAKEDIR}
    PATH_VARS TELLAN_INSTALL_DATADIR TELLAN_INSTALL_INCLUDEDIR)
  # Before 1.0 a minor version may change the interface.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/TellanConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/TellanConfig.cmake ${PROJECT_BINARY_DIR}/TellanConfigVersion.cmake
    DESTINATION ${TELLAN_INSTALL_CMAKEDIR} COMPONENT dev)
endfunction()

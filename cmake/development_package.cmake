# The SDK for the server component's developers, in two install components:
#  libraries    the three shared libraries, each a versioned file and its SONAME link:
#               libbv_config, libbv_alerts and libbv_core, which both of those link;
#  development  the public headers, the unversioned .so links, a pkg-config file and a CMake
#               package: find_package(Brackenvolde 0.1) gives Brackenvolde::config and
#               Brackenvolde::alerts (each bringing Brackenvolde::core), and
#               `pkg-config --cflags --libs brackenvolde` all three.
# Neither file names the install prefix: each finds it from where it lies, so an installed
# tree can be moved.
include(CMakePackageConfigHelpers)

# Debian's multiarch folder where the system has one, as the Debian packages lay it out.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(BV_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(BV_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
endif()
set(bv_cmake_package_dir ${BV_INSTALL_LIBDIR}/cmake/Brackenvolde)
set(bv_pkgconfig_dir ${BV_INSTALL_LIBDIR}/pkgconfig)

# Debian installs shared objects without execute permission.
install(TARGETS bv_core bv_config bv_alerts bv_headers EXPORT BrackenvoldeTargets
  LIBRARY DESTINATION ${BV_INSTALL_LIBDIR} COMPONENT libraries NAMELINK_COMPONENT development
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT BrackenvoldeTargets NAMESPACE Brackenvolde::
  DESTINATION ${bv_cmake_package_dir} COMPONENT development)
configure_package_config_file(cmake/BrackenvoldeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/BrackenvoldeConfig.cmake
  INSTALL_DESTINATION ${bv_cmake_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/BrackenvoldeConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/BrackenvoldeConfig.cmake
              ${PROJECT_BINARY_DIR}/BrackenvoldeConfigVersion.cmake
  DESTINATION ${bv_cmake_package_dir} COMPONENT development)

# The prefix as a path from the .pc file's own folder, which pkg-config knows as pcfiledir.
file(RELATIVE_PATH bv_pkgconfig_to_prefix /${bv_pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" bv_pkgconfig_to_prefix "${bv_pkgconfig_to_prefix}")
configure_file(cmake/brackenvolde.pc.in ${PROJECT_BINARY_DIR}/brackenvolde.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/brackenvolde.pc DESTINATION ${bv_pkgconfig_dir}
  COMPONENT development)

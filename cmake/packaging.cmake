# What `cmake --install` and `cpack` lay out, in three install components:
#  runtime      the desktop app as a macOS bundle, Brackenvolde.app: the programs in
#               Contents/MacOS, the server module, its libraries and its page, and the
#               Python host in Contents/Resources (bundle_layout.cmake). The launcher recognises this
#               layout at run time, so it can be tried on Linux as well;
#  linux        the same programs laid out for a Linux system under /usr, with a menu entry,
#               an icon and manual pages (linux_layout.cmake);
#  libraries    the two shared libraries, versioned, in the system's library folder;
#  development  their public headers, a pkg-config file and a CMake package, so the real
#               server component can build against them (development_package.cmake).
# The Debian packages hold the last three, one package each (debian_package.cmake).
include(GNUInstallDirs)

# Each program finds the shared libraries beside itself (Linux layout, build tree) or in
# ../Resources (the bundle); one search path serves both layouts.
if(APPLE)
  set_target_properties(brackenvolde brackenvolde-config brackenvolde-alert PROPERTIES
    INSTALL_RPATH "@executable_path/../Resources")
  set_target_properties(bv_server bv_config bv_alerts PROPERTIES INSTALL_RPATH "@loader_path")
  if(TARGET bv_python_host)
    set_target_properties(bv_python_host PROPERTIES INSTALL_RPATH "@loader_path")
  endif()
else()
  # In the Linux layout the libraries are in the system's folder beside lib/brackenvolde:
  # found there anyway once installed, and by this path in a tree unpacked elsewhere.
  set(bv_linux_library_path "$ORIGIN/../${CMAKE_LIBRARY_ARCHITECTURE}")
  set_target_properties(brackenvolde brackenvolde-config brackenvolde-alert PROPERTIES
    INSTALL_RPATH "$ORIGIN;$ORIGIN/../Resources;${bv_linux_library_path}")
  set_target_properties(bv_server PROPERTIES INSTALL_RPATH "$ORIGIN;${bv_linux_library_path}")
  # Built with that path as well: a build-tree path of its own gets empty entries from CMake
  # (room to rewrite it at install), and the loader reads an empty entry as the working
  # folder, so a library planted there would be loaded.
  set_target_properties(brackenvolde brackenvolde-config brackenvolde-alert bv_server bv_config bv_alerts
    PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
endif()

# The JSON Schema of config.json, written at build time by the configuration tool itself,
# so that it cannot drift from the defaults; both layouts install it.
set(bv_config_schema ${PROJECT_BINARY_DIR}/config.schema.json)
add_custom_command(OUTPUT ${bv_config_schema}
  COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:brackenvolde-config> -DOUTPUT=${bv_config_schema}
          -P ${PROJECT_SOURCE_DIR}/cmake/write_schema.cmake
  DEPENDS brackenvolde-config ${PROJECT_SOURCE_DIR}/cmake/write_schema.cmake VERBATIM)
add_custom_target(bv_config_schema ALL DEPENDS ${bv_config_schema})

include(cmake/bundle_layout.cmake)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(cmake/linux_layout.cmake)
  include(cmake/debian_package.cmake)
endif()
include(cmake/development_package.cmake)

# What `cmake --install` and `cpack` lay out, in three install components:
#  runtime      the desktop app as a macOS bundle, Brackenvolde.app: the programs in
#               Contents/MacOS, the server module, its libraries and its page in
#               Contents/Resources (bundle_layout.cmake). The launcher recognises this
#               layout at run time, so it can be tried on Linux as well;
#  linux        the same programs laid out for a Linux system under /usr, with a menu entry,
#               an icon and manual pages (linux_layout.cmake); the Debian package holds
#               exactly this component (debian_package.cmake);
#  development  the libraries' public headers and a CMake package, so the real server
#               component can find_package(Brackenvolde) and build against them
#               (development_package.cmake).
include(GNUInstallDirs)

# Each program finds the shared libraries beside itself (Linux layout, build tree) or in
# ../Resources (the bundle); one search path serves both layouts.
if(APPLE)
  set_target_properties(brackenvolde brackenvolde-config brackenvolde-alert PROPERTIES
    INSTALL_RPATH "@executable_path/../Resources")
  set_target_properties(bv_server bv_config bv_alerts PROPERTIES INSTALL_RPATH "@loader_path")
else()
  set_target_properties(brackenvolde brackenvolde-config brackenvolde-alert PROPERTIES
    INSTALL_RPATH "$ORIGIN;$ORIGIN/../Resources")
endif()

include(cmake/bundle_layout.cmake)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(cmake/linux_layout.cmake)
  include(cmake/debian_package.cmake)
endif()
include(cmake/development_package.cmake)

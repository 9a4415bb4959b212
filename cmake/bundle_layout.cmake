# The runtime component: Brackenvolde.app as macOS opens it. Contents/Info.plist names the
# launcher as the bundle's executable; the two tools sit beside it in Contents/MacOS, so a
# user can link them into PATH.
set(BV_BUNDLE_IDENTIFIER "com.brackenvolde.Brackenvolde" CACHE STRING
  "CFBundleIdentifier of Brackenvolde.app")
# The deployment target the programs are built for (13.3 by default, see CMakeLists.txt).
set(bv_bundle_minimum_macos ${CMAKE_OSX_DEPLOYMENT_TARGET})
set(bv_bundle_executable brackenvolde)
set(bv_bundle_icon brackenvolde.icns)
configure_file(resources/macos/Info.plist.in ${PROJECT_BINARY_DIR}/bundle/Info.plist @ONLY)

set(bv_app_contents Brackenvolde.app/Contents)
install(FILES ${PROJECT_BINARY_DIR}/bundle/Info.plist DESTINATION ${bv_app_contents}
  COMPONENT runtime)
install(TARGETS brackenvolde brackenvolde-config brackenvolde-alert
  RUNTIME DESTINATION ${bv_app_contents}/MacOS COMPONENT runtime)
# The bundle keeps its own copies of the libraries, without the link only a compiler reads.
install(TARGETS bv_config bv_alerts bv_server
  LIBRARY DESTINATION ${bv_app_contents}/Resources COMPONENT runtime NAMELINK_SKIP)
install(FILES resources/setup_wizard.html resources/icons/${bv_bundle_icon} ${bv_config_schema}
  DESTINATION ${bv_app_contents}/Resources COMPONENT runtime)
# The Python host beside the module, where the launcher looks for it; where it is built
# (macOS: with a Python framework, doc/platforms.md).
if(TARGET bv_python_host)
  install(TARGETS bv_python_host LIBRARY DESTINATION ${bv_app_contents}/Resources COMPONENT runtime)
endif()

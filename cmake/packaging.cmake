# Two install components:
#  runtime      the desktop app: Brackenvolde.app/Contents/MacOS/brackenvolde with the server
#               module, its companion libraries and its page in Contents/Resources (the same
#               layout on Linux and macOS; the launcher recognises it at run time);
#  development  the libraries' public headers and a CMake package, so the real server
#               component can find_package(Brackenvolde) and build against them.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(bv_app_contents Brackenvolde.app/Contents)
install(TARGETS brackenvolde RUNTIME DESTINATION ${bv_app_contents}/MacOS COMPONENT runtime)
install(TARGETS bv_config bv_alerts
  LIBRARY DESTINATION ${bv_app_contents}/Resources COMPONENT runtime)
install(TARGETS bv_server LIBRARY DESTINATION ${bv_app_contents}/Resources COMPONENT runtime)
install(FILES resources/setup_wizard.html DESTINATION ${bv_app_contents}/Resources COMPONENT runtime)

install(FILES common/json_value.hpp common/json_depth.hpp common/json_reader.hpp
  common/file_text.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brackenvolde/common COMPONENT development)
install(FILES config/config_loader.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brackenvolde/config COMPONENT development)
install(FILES alerts/alert_normalizer.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brackenvolde/alerts COMPONENT development)
install(TARGETS bv_config bv_alerts EXPORT BrackenvoldeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brackenvolde)
install(EXPORT BrackenvoldeTargets NAMESPACE Brackenvolde::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Brackenvolde COMPONENT development)
configure_package_config_file(cmake/BrackenvoldeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/BrackenvoldeConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Brackenvolde)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/BrackenvoldeConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/BrackenvoldeConfig.cmake
              ${PROJECT_BINARY_DIR}/BrackenvoldeConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Brackenvolde COMPONENT development)

# The development component: the libraries' public headers and a CMake package, so the real
# server component can find_package(Brackenvolde) and link Brackenvolde::bv_config and
# Brackenvolde::bv_alerts.
include(CMakePackageConfigHelpers)

install(FILES include/brackenvolde/input_limits.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brackenvolde COMPONENT development)
install(FILES include/brackenvolde/json_value.hpp common/json_depth.hpp common/json_reader.hpp
  common/file_text.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brackenvolde/common COMPONENT development)
install(FILES include/brackenvolde/config_loader.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brackenvolde/config COMPONENT development)
install(FILES include/brackenvolde/alert_normalizer.hpp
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

# `cpack -G DEB` in the build folder (or `cmake --build build --target package`) makes
# brackenvolde_<version>_<arch>.deb from the linux component. Its dependencies are computed
# by dpkg-shlibdeps from the programs and libraries it holds.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brackenvolde)
set(CPACK_PACKAGE_VENDOR Brackenvolde)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${BV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop launcher for a futures-trading bot")
# Lines under 80 columns, as dpkg shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Brackenvolde starts a futures-trading bot's server on the trader's own"
  "computer, keeps one instance per user, writes a sound default configuration"
  "on first start, opens the setup page in the web browser and restarts the"
  "server when it asks for it."
  ""
  "The package also holds brackenvolde-config, which checks a hand-edited"
  "configuration, and brackenvolde-alert, which shows what the bot makes of a"
  "TradingView or Discord alert.")
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};linux;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The launcher opens the setup page with xdg-open, and says how to open it by hand without.
# Started from the menu, it shows its state with notify-send, and stays silent without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libnotify-bin")

include(CPack)

# `cpack -G DEB` in the build folder (or `cmake --build build --target package`) makes three
# packages, one for each install component:
#   brackenvolde_<version>_<arch>.deb        the desktop app (linux), which depends on
#   libbrackenvolde<soversion>_<version>_<arch>.deb   the two shared libraries (libraries), named
#                                            after their SONAME's number, and
#   libbrackenvolde-dev_<version>_<arch>.deb the development files (development).
# Dependencies on other packages are computed by dpkg-shlibdeps from the binaries each holds.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brackenvolde)
set(CPACK_PACKAGE_VENDOR Brackenvolde)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${BV_PACKAGE_MAINTAINER})
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL linux libraries development)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The app's binaries need the libraries, which CPack lays out beside it, in the libraries
# component's folder: dpkg-shlibdeps finds them there (the app's dependency on their
# package comes from the components', below).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../libraries/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE brackenvolde)
# Each package depends on the exact version of the components it needs.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_LINUX_DEPENDS libraries)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS libraries)

# The desktop app.
set(CPACK_DEBIAN_LINUX_PACKAGE_NAME brackenvolde)
set(CPACK_DEBIAN_LINUX_PACKAGE_SECTION misc)
# The first line is the summary; the others under 80 columns, as dpkg shows them.
string(JOIN "\n" CPACK_DEBIAN_LINUX_DESCRIPTION
  "desktop launcher for a futures-trading bot"
  "Brackenvolde starts a futures-trading bot's server on the trader's own"
  "computer, keeps one instance per user, writes a sound default configuration"
  "on first start, opens the setup page in the web browser and restarts the"
  "server when it asks for it."
  ""
  "The package also holds brackenvolde-config, which checks a hand-edited"
  "configuration, and brackenvolde-alert, which shows what the bot makes of a"
  "TradingView or Discord alert.")
# The launcher opens the setup page with xdg-open, and says how to open it by hand without.
# Started from the menu, it shows its state with notify-send, and stays silent without it.
set(CPACK_DEBIAN_LINUX_PACKAGE_RECOMMENDS "xdg-utils, libnotify-bin")
# Removing the package stops every account's running launcher first (prerm); after an
# upgrade, the running launchers keep their version until they start again (postinst says
# so). With a postinst of its own, the app gets no ldconfig call there from CPack: its one
# shared object, the server module, lies in a folder ldconfig never reads.
set(CPACK_DEBIAN_LINUX_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/resources/linux/prerm ${PROJECT_SOURCE_DIR}/resources/linux/postinst)

# The libraries, named after their SONAME; the shlibs file tells dpkg-shlibdeps of packages
# built against them which package to depend on.
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME libbrackenvolde${BV_SOVERSION})
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
# dpkg rebuilds the loader's cache once after installing any number of library packages.
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/resources/linux/triggers)
# Only the libraries package holds a shared object with a SONAME, so only it gets a shlibs file.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
string(JOIN "\n" CPACK_DEBIAN_LIBRARIES_DESCRIPTION
  "configuration and alert libraries of the Brackenvolde trading bot"
  "The bot's server component links these: libbv_config loads, validates and"
  "saves the user's configuration and answers which trading accounts lead and"
  "which place orders; libbv_alerts turns TradingView webhooks, relayed Discord"
  "messages and other JSON alerts into one alert record.")

# The development files.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libbrackenvolde-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "nlohmann-json3-dev (>= 3.11)")
string(JOIN "\n" CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "development files of the Brackenvolde configuration and alert libraries"
  "Headers, a pkg-config file (brackenvolde) and a CMake package"
  "(find_package(Brackenvolde) gives Brackenvolde::config and"
  "Brackenvolde::alerts) for building a server component, or a server module"
  "the launcher hosts, against libbrackenvolde.")

include(CPack)

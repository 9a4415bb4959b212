# The linux component: the desktop app on a Linux system, as the Debian package installs it
# under /usr.
#   lib/brackenvolde/   the launcher, both tools, the server module and its page, and the
#                       Python host, together: the launcher finds them beside itself. A private folder of
#                       the package's own, so not the multiarch library folder; the two
#                       libraries are the libraries component's, in the system's folder;
#   bin/                relative links to the three programs (the launcher resolves links
#                       to find its folder);
#   share/              the menu entry, the icon (drawn as SVG, and a 256 px PNG), manual
#                       pages, the package's copyright and changelog, the JSON Schema of
#                       config.json, bash completion and the AppStream listing;
#   lib/systemd/user/   a systemd user unit that runs the launcher.
set(bv_linux_private_dir lib/brackenvolde)
set(bv_linux_programs brackenvolde brackenvolde-config brackenvolde-alert)
# Debian installs shared objects without execute permission.
set(bv_linux_library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS ${bv_linux_programs} RUNTIME DESTINATION ${bv_linux_private_dir} COMPONENT linux)
install(TARGETS bv_server
  LIBRARY DESTINATION ${bv_linux_private_dir} PERMISSIONS ${bv_linux_library_permissions}
  COMPONENT linux)
# The Python host, which the launcher loads from the same folder for a Python component.
install(TARGETS bv_python_host
  LIBRARY DESTINATION ${bv_linux_private_dir} PERMISSIONS ${bv_linux_library_permissions}
  COMPONENT linux)
install(FILES resources/setup_wizard.html DESTINATION ${bv_linux_private_dir} COMPONENT linux)

set(bv_linux_links ${PROJECT_BINARY_DIR}/linux/bin)
file(MAKE_DIRECTORY ${bv_linux_links})
foreach(program IN LISTS bv_linux_programs)
  file(CREATE_LINK ../${bv_linux_private_dir}/${program} ${bv_linux_links}/${program} SYMBOLIC)
  install(FILES ${bv_linux_links}/${program} DESTINATION bin COMPONENT linux)
endforeach()

install(FILES resources/linux/brackenvolde.desktop DESTINATION share/applications
  COMPONENT linux)
install(FILES ${bv_config_schema} DESTINATION share/brackenvolde COMPONENT linux)
install(FILES resources/linux/brackenvolde.service DESTINATION lib/systemd/user COMPONENT linux)
configure_file(resources/linux/com.brackenvolde.Brackenvolde.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/linux/com.brackenvolde.Brackenvolde.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/linux/com.brackenvolde.Brackenvolde.metainfo.xml
  DESTINATION share/metainfo COMPONENT linux)
# bash-completion loads a command's completion from the file named after it: one file,
# with links for the two tools.
set(bv_completion_dir share/bash-completion/completions)
install(FILES resources/linux/bash-completion/brackenvolde DESTINATION ${bv_completion_dir}
  COMPONENT linux)
set(bv_completion_links ${PROJECT_BINARY_DIR}/linux/completions)
file(MAKE_DIRECTORY ${bv_completion_links})
foreach(tool brackenvolde-config brackenvolde-alert)
  file(CREATE_LINK brackenvolde ${bv_completion_links}/${tool} SYMBOLIC)
  install(FILES ${bv_completion_links}/${tool} DESTINATION ${bv_completion_dir} COMPONENT linux)
endforeach()
install(FILES resources/icons/brackenvolde.svg
  DESTINATION share/icons/hicolor/scalable/apps COMPONENT linux)
install(FILES resources/icons/brackenvolde-256.png RENAME brackenvolde.png
  DESTINATION share/icons/hicolor/256x256/apps COMPONENT linux)

# Manual pages and the changelog are shipped compressed, without a time stamp or a name in
# the gzip header, so that the same sources give the same package.
find_program(BV_GZIP gzip REQUIRED)
set(bv_linux_doc_dir ${PROJECT_BINARY_DIR}/linux/doc)
set(BV_PACKAGE_MAINTAINER "Brackenvolde developers <maintainers@brackenvolde.invalid>" CACHE
  STRING "Maintainer of the Debian package, and the author of its changelog entry")
configure_file(resources/linux/changelog.in ${PROJECT_BINARY_DIR}/linux/changelog @ONLY)
set(bv_linux_compressed)
function(bv_gzip_for_package source name)
  set(compressed ${bv_linux_doc_dir}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${bv_linux_doc_dir}/${name}
    COMMAND ${BV_GZIP} -9nf ${bv_linux_doc_dir}/${name}
    DEPENDS ${source} VERBATIM)
  set(bv_linux_compressed ${bv_linux_compressed} ${compressed} PARENT_SCOPE)
endfunction()
foreach(program IN LISTS bv_linux_programs)
  bv_gzip_for_package(${PROJECT_SOURCE_DIR}/resources/man/${program}.1 ${program}.1)
  install(FILES ${bv_linux_doc_dir}/${program}.1.gz DESTINATION share/man/man1 COMPONENT linux)
endforeach()
bv_gzip_for_package(${PROJECT_BINARY_DIR}/linux/changelog changelog)
add_custom_target(bv_linux_docs ALL DEPENDS ${bv_linux_compressed})
# Every package carries them in a folder named after itself.
install(FILES ${bv_linux_doc_dir}/changelog.gz resources/linux/copyright
  DESTINATION share/doc/brackenvolde COMPONENT linux)
install(FILES ${bv_linux_doc_dir}/changelog.gz resources/linux/copyright
  DESTINATION share/doc/libbrackenvolde${BV_SOVERSION} COMPONENT libraries)
install(FILES ${bv_linux_doc_dir}/changelog.gz resources/linux/copyright
  DESTINATION share/doc/libbrackenvolde-dev COMPONENT development)

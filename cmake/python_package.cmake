# The python component: the two Python packages, config_loader and alert_normalizer, in the
# folder of packages of Debian's python3 (/usr/lib/python3/dist-packages), where any Python
# program imports them without a path set. The app's folder (the linux component) holds a
# link to each, as a server component written in Python looks for its companion modules
# beside itself first: the same files either way.
set(bv_python_dist_dir lib/python3/dist-packages)
set(bv_python_links ${PROJECT_BINARY_DIR}/linux/python)
file(MAKE_DIRECTORY ${bv_python_links})
foreach(package IN LISTS BV_PYTHON_PACKAGES)
  install(TARGETS bv_python_${package}
    LIBRARY DESTINATION ${bv_python_dist_dir}/${package} PERMISSIONS ${bv_linux_library_permissions}
    COMPONENT python)
  install(FILES ${BV_PYTHON_FILES_${package}} DESTINATION ${bv_python_dist_dir}/${package}
    COMPONENT python)
  file(CREATE_LINK ../python3/dist-packages/${package} ${bv_python_links}/${package} SYMBOLIC)
  install(FILES ${bv_python_links}/${package} DESTINATION ${bv_linux_private_dir} COMPONENT linux)
endforeach()
install(FILES ${bv_linux_doc_dir}/changelog.gz resources/linux/copyright
  DESTINATION share/doc/python3-brackenvolde COMPONENT python)

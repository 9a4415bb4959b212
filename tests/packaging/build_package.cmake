# Makes the Debian package for the package tests, in a folder of its own so that nothing
# older is found beside it. Run with -DCPACK_COMMAND= -DBUILD_DIR= -DPACKAGE_DIR=.
file(REMOVE_RECURSE ${PACKAGE_DIR})
execute_process(COMMAND ${CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake
                        -B ${PACKAGE_DIR}
                RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()

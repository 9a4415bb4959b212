# cmake -DTOOL=brackenvolde-config -DOUTPUT=file -P write_schema.cmake: the tool's JSON
# Schema of config.json into file, failing the build when the tool fails.
execute_process(COMMAND ${TOOL} schema OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "${TOOL} schema failed: ${status}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})

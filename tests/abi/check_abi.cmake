# Compares the ABI of one built library with its baseline, tests/abi/lib<name>.abi; with
# -DRENEW=ON writes the baseline anew instead. Run with -DABIDW= -DABIDIFF=
# -DLIBRARY=<the built file> -DBASELINE= -DSOURCE_DIR= -DWORK_DIR=.
# Any difference fails the check: an incompatible one until the SONAME's number is raised
# and the baseline renewed with it, a compatible addition until the baseline is renewed in
# the same commit (scripts/renew_abi_baseline.sh). Renewal refuses an incompatible change
# under the old SONAME.
if(NOT ABIDW OR NOT ABIDIFF)
  message(FATAL_ERROR "abidw and abidiff are not installed: apt-get install abigail-tools")
endif()
get_filename_component(name ${BASELINE} NAME)
set(current ${WORK_DIR}/${name})
file(MAKE_DIRECTORY ${WORK_DIR})
# The types the public headers declare, without source locations or build paths, so that
# the text changes only when the ABI does.
execute_process(COMMAND ${ABIDW} --headers-dir ${SOURCE_DIR}/include/brackenvolde
                        --drop-private-types --suppressions ${CMAKE_CURRENT_LIST_DIR}/abi.suppr
                        --no-show-locs --no-comp-dir-path --no-corpus-path
                        --type-id-style hash --out-file ${current} ${LIBRARY}
                RESULT_VARIABLE failed ERROR_VARIABLE log)
if(failed)
  message(FATAL_ERROR "abidw failed on ${LIBRARY}:\n${log}")
endif()

if(RENEW AND NOT EXISTS ${BASELINE})
  file(COPY_FILE ${current} ${BASELINE})
  return()
endif()
execute_process(COMMAND ${ABIDIFF} ${BASELINE} ${current}
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
# abidiff's status is a bit set: 1 error, 2 usage, 4 an ABI change, 8 an incompatible one.
math(EXPR error "${status} & 3")
math(EXPR incompatible "${status} & 8")
if(error)
  message(FATAL_ERROR "abidiff failed (${status}):\n${report}")
endif()

function(soname_of file out)
  file(STRINGS ${file} corpus REGEX "<abi-corpus " LIMIT_COUNT 1)
  string(REGEX MATCH "soname='([^']*)'" ignored "${corpus}")
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

if(RENEW)
  soname_of(${BASELINE} old_soname)
  soname_of(${current} new_soname)
  if(incompatible AND old_soname STREQUAL new_soname)
    message(FATAL_ERROR "${name}: the ABI changed incompatibly under the same SONAME "
            "${new_soname}: raise BV_SOVERSION in CMakeLists.txt, rebuild, then renew.\n${report}")
  endif()
  file(COPY_FILE ${current} ${BASELINE})
  message(STATUS "${name}: baseline renewed (${new_soname})")
elseif(incompatible)
  message(FATAL_ERROR "${name}: the ABI changed incompatibly. Raise BV_SOVERSION in "
          "CMakeLists.txt and renew the baseline (scripts/renew_abi_baseline.sh), or keep "
          "the ABI.\n${report}")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "${name}: the ABI changed compatibly. Renew the baseline in the same "
          "commit (scripts/renew_abi_baseline.sh).\n${report}")
endif()

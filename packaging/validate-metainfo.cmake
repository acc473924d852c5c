# Runs appstreamcli's validator on one metainfo file and fails only on errors.
#   cmake -DAPPSTREAMCLI=<path> -DMETAINFO=<file> -P validate-metainfo.cmake
#
# appstreamcli 0.16 exits 3 for every failed validation: for errors, for warnings alone and even for
# a file it could not find, so its exit code cannot tell them apart. A run passes when it exits 0, or
# when it exits 3, names no error and its closing line counts warnings (and only warnings and infos):
# that closing line is missing when the file could not be read at all, which must fail too.

if(NOT APPSTREAMCLI OR NOT METAINFO)
    message(FATAL_ERROR "usage: cmake -DAPPSTREAMCLI=<path> -DMETAINFO=<file> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
if(NOT EXISTS "${METAINFO}")
    message(FATAL_ERROR "${METAINFO} does not exist")
endif()

execute_process(
    COMMAND "${APPSTREAMCLI}" validate --no-net --explain "${METAINFO}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE report
    ERROR_VARIABLE report
    TIMEOUT 60)
message("${report}")

if(status EQUAL 0)
    return()
endif()
if(NOT status EQUAL 3)
    message(FATAL_ERROR "appstreamcli ended with ${status}")
endif()
if(report MATCHES "(^|\n)E: " OR report MATCHES "errors: [0-9]")
    message(FATAL_ERROR "appstreamcli found errors in ${METAINFO}")
endif()
if(NOT report MATCHES "Validation failed: warnings: [1-9]")
    message(FATAL_ERROR "appstreamcli failed ${METAINFO} for a reason other than warnings")
endif()

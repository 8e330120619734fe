# The zips handed out (the Windows program's, the page's): the same bytes from every build of one
# commit, whatever its folder and whenever it is made. Build-time scripts include() it for its
# functions; run as a script itself, it dates and zips files already gathered:
#   cmake -DZIP=<zip> -DOUTPUT=<file.zip> -DDIR=<folder> -DENTRIES=<a|b|...> -DSOURCE_DIR=<tree>
#         -P ReleaseZip.cmake

# <var>: the release's time, SOURCE_DATE_EPOCH (scripts/release: the commit's), else the time of
# source_dir's last commit, else (not a checkout: the source archive, say) now.
function(morvelin_release_time var source_dir)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    else()
        execute_process(COMMAND git -C "${source_dir}" log -1 --format=%ct
                        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            string(TIMESTAMP epoch "%s" UTC)
        endif()
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a number of seconds")
    endif()
    set(${var} "${epoch}" PARENT_SCOPE)
endfunction()

# Zips the entries (paths below dir) into output in the order given, each dated time. Info-ZIP's
# zip -X stores no owner and no times but the one each entry has, -D no folder entries, and its
# DOS times are written in UTC.
function(morvelin_release_zip zip output dir time)
    execute_process(COMMAND touch -d "@${time}" ${ARGN} WORKING_DIRECTORY "${dir}" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE "${output}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC "${zip}" -X -D -9 -q "${output}" ${ARGN}
                    WORKING_DIRECTORY "${dir}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    string(REPLACE "|" ";" entries "${ENTRIES}")
    morvelin_release_time(time "${SOURCE_DIR}")
    morvelin_release_zip("${ZIP}" "${OUTPUT}" "${DIR}" "${time}" ${entries})
endif()

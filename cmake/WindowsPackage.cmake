# Run as a script (cmake/WindowsInstaller.cmake builds the command line):
#   cmake -DKIND=msi|zip -DPROGRAM=<morvelin.exe> -DVERSION=<version> -DOUTPUT=<file> -DSTAGE=<folder>
#         -DSOURCE_DIR=<source tree> -DWIXL=... -DMSIBUILD=... -DFAKETIME=... -DZIP=... -DPAMTOWINICON=...
#         -P WindowsPackage.cmake
#
# Gathers the files in STAGE, then builds the installer or the zip from them. The same inputs
# give the same bytes in any folder and at any time: every file is stamped with
# SOURCE_DATE_EPOCH (else the time of the source tree's last commit), the zip holds no owner
# and its times in UTC, and the two things wixl takes from the moment and from chance, the
# summary's times and the package code, are the release's time and a code derived from what
# the package holds.

include("${CMAKE_CURRENT_LIST_DIR}/ReleaseZip.cmake")
morvelin_release_time(epoch "${SOURCE_DIR}")

file(REMOVE_RECURSE "${STAGE}")
set(folder "${STAGE}/morvelin-${VERSION}")
file(MAKE_DIRECTORY "${folder}")

# A text file as Windows users' editors expect it: CRLF line ends.
function(windows_text input output)
    file(READ "${input}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${output}" "${text}")
endfunction()

file(COPY_FILE "${PROGRAM}" "${folder}/morvelin.exe")
windows_text("${SOURCE_DIR}/LICENSE" "${folder}/LICENSE.txt")
set(files morvelin.exe LICENSE.txt)
if(KIND STREQUAL zip)
    set(MORVELIN_VERSION "${VERSION}")
    configure_file("${SOURCE_DIR}/resources/windows/README.txt" "${STAGE}/README.txt" @ONLY)
    windows_text("${STAGE}/README.txt" "${folder}/README.txt")
    list(APPEND files README.txt)
elseif(KIND STREQUAL msi)
    execute_process(COMMAND "${PAMTOWINICON}" "${SOURCE_DIR}/resources/morvelin-icon.pam"
                    OUTPUT_FILE "${folder}/morvelin.ico" ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND files morvelin.ico)
else()
    message(FATAL_ERROR "KIND is '${KIND}', not msi or zip")
endif()

list(TRANSFORM files PREPEND "${folder}/" OUTPUT_VARIABLE paths)
file(CHMOD ${paths} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD "${folder}/morvelin.exe" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
           WORLD_READ WORLD_EXECUTE)

file(REMOVE "${OUTPUT}.part")
if(KIND STREQUAL zip)
    list(TRANSFORM files PREPEND "morvelin-${VERSION}/")
    morvelin_release_zip("${ZIP}" "${OUTPUT}.part" "${STAGE}" "${epoch}" ${files})
else()
    # The cabinet inside records each file's time.
    execute_process(COMMAND touch -d "@${epoch}" ${paths} COMMAND_ERROR_IS_FATAL ANY)
    # Derived names: one product code per version (a major upgrade needs a new one), one package
    # code per package content.
    set(namespace 2F70A2E3-2E02-423D-8F9D-3A74FDBB1A8F)
    string(UUID product_code NAMESPACE ${namespace} NAME "Morvelin product ${VERSION}" TYPE SHA1 UPPER)
    set(content "Morvelin package ${VERSION}")
    foreach(path IN LISTS paths ITEMS "${SOURCE_DIR}/resources/windows/morvelin.wxs")
        file(SHA256 "${path}" hash)
        string(APPEND content " ${hash}")
    endforeach()
    string(UUID package_code NAMESPACE ${namespace} NAME "${content}" TYPE SHA1 UPPER)

    # wixl stamps the summary with the time it runs: run it at the release's time, frozen.
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
    string(TIMESTAMP when "%Y-%m-%d %H:%M:%S" UTC)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC "${FAKETIME}" -f "${when}"
                            "${WIXL}" -a x86 -D "Version=${VERSION}" -D "ProductCode=${product_code}"
                            -o "${OUTPUT}.part" "${SOURCE_DIR}/resources/windows/morvelin.wxs"
                    WORKING_DIRECTORY "${folder}" COMMAND_ERROR_IS_FATAL ANY)
    # Its package code is a random one; the summary's other fields stay what wixl made them.
    execute_process(COMMAND "${MSIBUILD}" "${OUTPUT}.part" -s "Morvelin ${VERSION}" "the Morvelin developers" "Intel;1033"
                            "{${package_code}}"
                    COMMAND_ERROR_IS_FATAL ANY)
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")

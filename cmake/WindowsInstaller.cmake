# The Windows program as it is handed out: the installer and the zip.
#
#   morvelin_windows_package(<target> msi|zip PROGRAM <executable target> VERSION <version> OUTPUT <file>)
#   morvelin_windows_package_args(<variable> <executable target> <version>)
#
# The .msi is built by wixl from resources/windows/morvelin.wxs and installs the program and
# LICENSE.txt; the zip holds the program, LICENSE.txt and README.txt in a folder
# morvelin-<version>/. The steps are cmake/WindowsPackage.cmake's, run at build time: each
# build of one commit gives the same bytes, whatever its folder (see there).

foreach(tool wixl msibuild faketime zip pamtowinicon)
    string(TOUPPER "MORVELIN_${tool}" var)
    find_program(${var} ${tool})
    if(NOT ${var})
        message(FATAL_ERROR "The Windows installer and zip need ${tool} (Debian packages wixl, msitools, faketime, zip, netpbm; scripts/setup wine)")
    endif()
endforeach()

set(MORVELIN_WINDOWS_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/WindowsPackage.cmake")

# What both kinds of file are made from: WindowsPackage.cmake's arguments but KIND, OUTPUT and
# STAGE (the reproducibility test makes them elsewhere).
function(morvelin_windows_package_args var program version)
    set(${var}
        "-DPROGRAM=$<TARGET_FILE:${program}>" "-DVERSION=${version}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
        "-DWIXL=${MORVELIN_WIXL}" "-DMSIBUILD=${MORVELIN_MSIBUILD}" "-DFAKETIME=${MORVELIN_FAKETIME}" "-DZIP=${MORVELIN_ZIP}"
        "-DPAMTOWINICON=${MORVELIN_PAMTOWINICON}"
        PARENT_SCOPE)
endfunction()

function(morvelin_windows_package target kind)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "PROGRAM;VERSION;OUTPUT" "")
    if(kind STREQUAL msi)
        set(inputs resources/windows/morvelin.wxs resources/morvelin-icon.pam)
        set(comment "Building the installer")
    else()
        set(inputs resources/windows/README.txt)
        set(comment "Archiving")
    endif()
    list(TRANSFORM inputs PREPEND "${PROJECT_SOURCE_DIR}/")
    morvelin_windows_package_args(args ${arg_PROGRAM} ${arg_VERSION})
    add_custom_command(OUTPUT "${arg_OUTPUT}"
        COMMAND "${CMAKE_COMMAND}" "-DKIND=${kind}" "-DOUTPUT=${arg_OUTPUT}"
                "-DSTAGE=${CMAKE_CURRENT_BINARY_DIR}/${kind}-${arg_VERSION}" ${args} -P "${MORVELIN_WINDOWS_PACKAGE_SCRIPT}"
        DEPENDS ${arg_PROGRAM} "${MORVELIN_WINDOWS_PACKAGE_SCRIPT}" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ReleaseZip.cmake" "${PROJECT_SOURCE_DIR}/LICENSE" ${inputs}
        COMMENT "${comment} ${arg_OUTPUT}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${arg_OUTPUT}")
endfunction()

# The Windows program as it is handed out: the installer and the zip.
#
#   morvelin_windows_msi(<target> PROGRAM <executable target> VERSION <version> OUTPUT <file>)
#   morvelin_windows_zip(<target> PROGRAM <executable target> OUTPUT <file>)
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

# What both kinds of file are made from: WindowsPackage.cmake's arguments but KIND, OUTPUT, STAGE.
function(morvelin_windows_package_args var program version)
    set(${var}
        "-DPROGRAM=$<TARGET_FILE:${program}>" "-DVERSION=${version}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
        "-DWIXL=${MORVELIN_WIXL}" "-DMSIBUILD=${MORVELIN_MSIBUILD}" "-DFAKETIME=${MORVELIN_FAKETIME}" "-DZIP=${MORVELIN_ZIP}"
        "-DPAMTOWINICON=${MORVELIN_PAMTOWINICON}"
        PARENT_SCOPE)
endfunction()

function(morvelin_windows_package_command var kind program version output)
    morvelin_windows_package_args(args ${program} ${version})
    set(${var} "${CMAKE_COMMAND}" "-DKIND=${kind}" "-DOUTPUT=${output}" "-DSTAGE=${CMAKE_CURRENT_BINARY_DIR}/${kind}-${version}"
        ${args} -P "${MORVELIN_WINDOWS_PACKAGE_SCRIPT}" PARENT_SCOPE)
endfunction()

function(morvelin_windows_msi target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM;VERSION;OUTPUT" "")
    morvelin_windows_package_command(command msi ${arg_PROGRAM} ${arg_VERSION} "${arg_OUTPUT}")
    add_custom_command(OUTPUT "${arg_OUTPUT}"
        COMMAND ${command}
        DEPENDS ${arg_PROGRAM} "${MORVELIN_WINDOWS_PACKAGE_SCRIPT}" "${PROJECT_SOURCE_DIR}/resources/windows/morvelin.wxs"
                "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/resources/morvelin-icon.pam"
        COMMENT "Building the installer ${arg_OUTPUT}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${arg_OUTPUT}")
endfunction()

function(morvelin_windows_zip target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM;OUTPUT" "")
    morvelin_windows_package_command(command zip ${arg_PROGRAM} ${PROJECT_VERSION} "${arg_OUTPUT}")
    add_custom_command(OUTPUT "${arg_OUTPUT}"
        COMMAND ${command}
        DEPENDS ${arg_PROGRAM} "${MORVELIN_WINDOWS_PACKAGE_SCRIPT}" "${PROJECT_SOURCE_DIR}/resources/windows/README.txt"
                "${PROJECT_SOURCE_DIR}/LICENSE"
        COMMENT "Archiving ${arg_OUTPUT}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${arg_OUTPUT}")
endfunction()

# The Windows program's executable resources, compiled by windres from one resource script:
# the layout description TFORM1, the application icon MAINICON (made at build time from the
# same picture the Linux build uses), the manifest and the version resource.
#
#   morvelin_windows_resources(<target> LAYOUT <layout file> [VERSION <version>])
#
# VERSION, the project's by default, is the one the version resource gives (the installer
# tests build a later one).
# <target> is an object library holding the compiled resources and FindResourceText over them;
# objects, not an archive, so the linker keeps the resources although no code refers to them.

set(MORVELIN_WINDOWS_ICON_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/WindowsIcon.cmake")

function(morvelin_windows_resources target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LAYOUT;VERSION" "")
    if(NOT arg_VERSION)
        set(arg_VERSION ${PROJECT_VERSION})
    endif()
    if(NOT arg_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        message(FATAL_ERROR "The version resource needs a version MAJOR.MINOR.PATCH, not '${arg_VERSION}'")
    endif()
    set(MORVELIN_VERSION ${arg_VERSION})
    set(MORVELIN_VERSION_MAJOR ${CMAKE_MATCH_1})
    set(MORVELIN_VERSION_MINOR ${CMAKE_MATCH_2})
    set(MORVELIN_VERSION_PATCH ${CMAKE_MATCH_3})
    cmake_path(ABSOLUTE_PATH arg_LAYOUT BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE layout)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(icon_source "${PROJECT_SOURCE_DIR}/resources/morvelin-icon.pam")
    set(icon_rc "${PROJECT_BINARY_DIR}/morvelin-icon.rc")

    if(NOT TARGET morvelin_windows_icon)
        add_custom_command(OUTPUT "${icon_rc}"
            COMMAND "${CMAKE_COMMAND}" "-DINPUT=${icon_source}" "-DOUTPUT=${icon_rc}" -P "${MORVELIN_WINDOWS_ICON_SCRIPT}"
            DEPENDS "${icon_source}" "${MORVELIN_WINDOWS_ICON_SCRIPT}"
            COMMENT "Making the icon resource from morvelin-icon.pam"
            VERBATIM)
        add_custom_target(morvelin_windows_icon DEPENDS "${icon_rc}")
    endif()

    set(MORVELIN_LAYOUT "${layout}")
    set(MORVELIN_MANIFEST "${dir}/morvelin.manifest")
    set(MORVELIN_ICON_RC "${icon_rc}")
    configure_file("${PROJECT_SOURCE_DIR}/resources/windows/morvelin.manifest.in" "${MORVELIN_MANIFEST}" @ONLY)
    configure_file("${PROJECT_SOURCE_DIR}/resources/windows/morvelin.rc.in" "${dir}/morvelin.rc" @ONLY)
    set_source_files_properties("${dir}/morvelin.rc" PROPERTIES
        OBJECT_DEPENDS "${icon_rc};${layout};${MORVELIN_MANIFEST}")

    add_library(${target} OBJECT "${dir}/morvelin.rc" "${PROJECT_SOURCE_DIR}/src/platform/win32/win32_resources.cpp")
    add_dependencies(${target} morvelin_windows_icon)
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src/platform")
endfunction()

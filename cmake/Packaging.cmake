# Installing the Linux program and making a Debian package of it: the program, its desktop
# entry, the icon in the hicolor sizes, the AppStream metainfo, the manual page, and in
# share/doc/morvelin the licence (LICENSE as a machine-readable Debian copyright file) and the
# changelog (CHANGELOG.md in Debian's format).
#
#   cmake --install build/linux --prefix /usr/local
#   cd build/linux && cpack          # morvelin_<version>_<arch>.deb (build/linux-arm64: _arm64)
#
# The icons are made at build time from the one picture the program builds in
# (resources/morvelin-icon.pam), each pixel replicated into an N x N square, so every size is
# exactly that picture. Run as a script (cmake -P) this file makes one such build-time file.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    # cmake -DMODE=icon -DFACTOR=<n> -DINPUT=<file.pam> -DOUTPUT=<file.png> -DPAMENLARGE=<path>
    #       -DPAMTOPNG=<path> -P Packaging.cmake
    # cmake -DMODE=gzip -DINPUT=<file> -DOUTPUT=<file.gz> -P Packaging.cmake
    # cmake -DMODE=changelog -DINPUT=CHANGELOG.md -DOUTPUT=<file> "-DMAINTAINER=<name <address>>"
    #       -P Packaging.cmake
    if(MODE STREQUAL "icon")
        execute_process(COMMAND ${PAMENLARGE} ${FACTOR} ${INPUT} COMMAND ${PAMTOPNG}
                        OUTPUT_FILE ${OUTPUT} RESULTS_VARIABLE results ERROR_VARIABLE errors)
    elseif(MODE STREQUAL "gzip")
        # As Debian wants manual pages: best compression, no name or time stamp inside.
        execute_process(COMMAND gzip -9 -n -c ${INPUT} OUTPUT_FILE ${OUTPUT} RESULTS_VARIABLE results ERROR_VARIABLE errors)
    elseif(MODE STREQUAL "changelog")
        # Each "## VERSION - YYYY-MM-DD" section an entry: its paragraphs and "- " items each
        # one change, their continuation lines (two spaces in) kept as they are wrapped.
        file(READ ${INPUT} text)
        string(ASCII 1 semicolon)
        string(REPLACE ";" "${semicolon}" text "${text}")
        string(REPLACE "\n" ";" lines "${text}")
        set(changelog "")
        set(trailer "")
        set(in_change FALSE)
        foreach(line IN LISTS lines)
            if(line MATCHES "^## ([^ ]+) - ([0-9]+-[0-9]+-[0-9]+)$")
                string(APPEND changelog "${trailer}morvelin (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
                execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2} 00:00" OUTPUT_VARIABLE date
                                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
                if(NOT result EQUAL 0)
                    message(FATAL_ERROR "${INPUT}: ${CMAKE_MATCH_2} is no date")
                endif()
                set(trailer "\n -- ${MAINTAINER}  ${date}\n\n")
                set(in_change FALSE)
            elseif(line MATCHES "^#" OR NOT trailer)
            elseif(line STREQUAL "")
                set(in_change FALSE)
            elseif(line MATCHES "^- (.*)")
                string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
                set(in_change TRUE)
            elseif(in_change)
                string(STRIP "${line}" line)
                string(APPEND changelog "    ${line}\n")
            else()
                string(APPEND changelog "  * ${line}\n")
                set(in_change TRUE)
            endif()
        endforeach()
        if(NOT trailer)
            message(FATAL_ERROR "${INPUT} has no section \"## VERSION - YYYY-MM-DD\"")
        endif()
        string(REGEX REPLACE "\n$" "" trailer "${trailer}")
        string(APPEND changelog "${trailer}")
        string(REPLACE "${semicolon}" ";" changelog "${changelog}")
        file(WRITE ${OUTPUT} "${changelog}")
        return()
    else()
        message(FATAL_ERROR "Packaging.cmake: MODE must be icon, gzip or changelog")
    endif()
    foreach(result IN LISTS results)
        if(NOT result STREQUAL "0")
            file(REMOVE ${OUTPUT})
            message(FATAL_ERROR "Making ${OUTPUT} failed (${result}): ${errors}")
        endif()
    endforeach()
    return()
endif()

include(GNUInstallDirs)

find_program(MORVELIN_PAMENLARGE pamenlarge)
find_program(MORVELIN_PAMTOPNG pamtopng)
if(NOT MORVELIN_PAMENLARGE OR NOT MORVELIN_PAMTOPNG)
    message(FATAL_ERROR "The icons are made with Netpbm's pamenlarge and pamtopng (Debian package netpbm; scripts/setup build)")
endif()

set(morvelin_data_dir ${CMAKE_CURRENT_BINARY_DIR}/share)
set(morvelin_icon_source ${PROJECT_SOURCE_DIR}/resources/morvelin-icon.pam)
set(morvelin_data_files "")
foreach(size 32 64 128)
    math(EXPR factor "${size} / 32")
    set(icon ${morvelin_data_dir}/icons/${size}x${size}/morvelin.png)
    add_custom_command(OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${morvelin_data_dir}/icons/${size}x${size}
        COMMAND ${CMAKE_COMMAND} -DMODE=icon -DFACTOR=${factor} -DINPUT=${morvelin_icon_source} -DOUTPUT=${icon}
                -DPAMENLARGE=${MORVELIN_PAMENLARGE} -DPAMTOPNG=${MORVELIN_PAMTOPNG} -P ${CMAKE_CURRENT_LIST_FILE}
        DEPENDS ${morvelin_icon_source} ${CMAKE_CURRENT_LIST_FILE}
        COMMENT "Making the ${size} x ${size} icon"
        VERBATIM)
    list(APPEND morvelin_data_files ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The metainfo's release and the manual page's footer carry the project's version; the release's
# date is its section's in CHANGELOG.md.
set(morvelin_changelog_source ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${morvelin_changelog_source})
file(STRINGS ${morvelin_changelog_source} morvelin_release REGEX "^## ${PROJECT_VERSION} - ")
if(NOT morvelin_release MATCHES "^## [^ ]+ - ([0-9]+-[0-9]+-[0-9]+)$")
    message(FATAL_ERROR "CHANGELOG.md has no section \"## ${PROJECT_VERSION} - YYYY-MM-DD\" for this version")
endif()
set(MORVELIN_RELEASE_DATE ${CMAKE_MATCH_1})
set(morvelin_metainfo ${morvelin_data_dir}/org.morvelin.morvelin.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/resources/morvelin.metainfo.xml.in ${morvelin_metainfo} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/morvelin.1.in ${morvelin_data_dir}/morvelin.1 @ONLY)
add_custom_command(OUTPUT ${morvelin_data_dir}/morvelin.1.gz
    COMMAND ${CMAKE_COMMAND} -DMODE=gzip -DINPUT=${morvelin_data_dir}/morvelin.1 -DOUTPUT=${morvelin_data_dir}/morvelin.1.gz
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${morvelin_data_dir}/morvelin.1 ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Compressing the manual page"
    VERBATIM)
list(APPEND morvelin_data_files ${morvelin_data_dir}/morvelin.1.gz)

# Who answers for the package, in its Maintainer field, its changelog and its copyright file.
set(MORVELIN_MAINTAINER "The Morvelin developers <developers@morvelin.org>")

# The licence as Debian's copyright-format 1.0 has it: LICENSE's copyright line, and its text
# with each line indented and each empty one a ".".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE morvelin_license)
if(NOT morvelin_license MATCHES "Copyright \\(c\\) ([^\n]+)")
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEARS HOLDER\"")
endif()
set(MORVELIN_COPYRIGHT ${CMAKE_MATCH_1})
string(STRIP "${morvelin_license}" morvelin_license)
string(REGEX REPLACE "\n\n" "\n.\n" morvelin_license "${morvelin_license}")
string(REGEX REPLACE "\n" "\n " MORVELIN_LICENSE_TEXT " ${morvelin_license}")
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/copyright.in ${morvelin_data_dir}/copyright @ONLY)

add_custom_command(OUTPUT ${morvelin_data_dir}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DMODE=changelog -DINPUT=${morvelin_changelog_source} -DOUTPUT=${morvelin_data_dir}/changelog
            -DMAINTAINER=${MORVELIN_MAINTAINER} -P ${CMAKE_CURRENT_LIST_FILE}
    COMMAND ${CMAKE_COMMAND} -DMODE=gzip -DINPUT=${morvelin_data_dir}/changelog -DOUTPUT=${morvelin_data_dir}/changelog.gz
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${morvelin_changelog_source} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Writing the changelog in Debian's format"
    VERBATIM)
list(APPEND morvelin_data_files ${morvelin_data_dir}/changelog.gz)
add_custom_target(morvelin_data ALL DEPENDS ${morvelin_data_files})

install(TARGETS morvelin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The accessibility module, which the program looks for at ../lib/morvelin beside its bin/.
install(TARGETS morvelin_accessibility LIBRARY DESTINATION lib/morvelin)
install(FILES ${PROJECT_SOURCE_DIR}/resources/morvelin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${morvelin_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${morvelin_data_dir}/morvelin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${morvelin_data_dir}/copyright ${morvelin_data_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvelin)

# The Debian package. Its library dependencies come from dpkg-shlibdeps (dpkg-dev), which
# sees only what the program links: the display systems' libraries, which each backend loads
# with dlopen (src/platform/*/..._api.cpp), are named here, libwayland-client at the version
# that has wl_proxy_marshal_flags. The font the button's caption is drawn in is named by the
# program's own font pattern, whose free faces are these. libdecor draws a Wayland window's
# title bar through a plugin, where the compositor draws none (GNOME, weston).
#
# cmake/CPackDebian.cmake finishes the staged files as debhelper would (stripped, Depends from
# dpkg-shlibdeps). cpack's own dpkg-shlibdeps run stays off: it also adds maintainer scripts
# calling ldconfig for any shared object under usr/lib, which the module, in a folder of its
# own that no one links against, doesn't need. With SOURCE_DATE_EPOCH set (scripts/release),
# every build of one commit packs the same bytes.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Morvelin developers")
set(CPACK_PACKAGE_CONTACT ${MORVELIN_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "looping wire animation in a small window")
set(CPACK_PACKAGE_DESCRIPTION "Morvelin opens one small window with a drawing area and a START button.
START plays a looping white-on-black wire animation until Esc stops it.
It runs on X11 and on Wayland, and shows the window larger on
high-density screens, every frame exact.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MORVELIN_DEBIAN_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CPackDebian.cmake)
set(CPACK_MORVELIN_STRIP ${CMAKE_STRIP})
set(CPACK_MORVELIN_PROGRAMS ${CMAKE_INSTALL_BINDIR}/morvelin)
set(CPACK_MORVELIN_MODULES lib/morvelin/morvelin-accessibility.so)
set(CPACK_MORVELIN_DEPENDS "libx11-6, libxext6, libwayland-client0 (>= 1.20.0), libwayland-cursor0, libxkbcommon0, libdecor-0-0, fonts-liberation2 | fonts-liberation | fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-plugin-1-cairo | libdecor-0-plugin-1")
include(CPack)

# The package test for this build, which ctest's package test and scripts/release run:
#   BUILD_DIR/check_package [PACKAGE.deb]
# checks the package given, or one cpack makes of this build, with this build's version,
# architecture and, in a cross build, its emulator.
set(morvelin_emulator_words "")
foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND morvelin_emulator_words " '${word}'")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/check_package
    CONTENT "#!/bin/sh
exec '${PROJECT_SOURCE_DIR}/tests/package/package_test.sh' \"\${1:-${CMAKE_BINARY_DIR}}\" '${CMAKE_BINARY_DIR}/package-check' \\
    '${PROJECT_VERSION}' '${PROJECT_SOURCE_DIR}' '${MORVELIN_DEBIAN_ARCH}'${morvelin_emulator_words}
"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

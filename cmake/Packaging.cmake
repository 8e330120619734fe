# Installing the Linux program and making a Debian package of it: the program, its desktop
# entry, the icon in the hicolor sizes, the AppStream metainfo and the manual page.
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
    if(MODE STREQUAL "icon")
        execute_process(COMMAND ${PAMENLARGE} ${FACTOR} ${INPUT} COMMAND ${PAMTOPNG}
                        OUTPUT_FILE ${OUTPUT} RESULTS_VARIABLE results ERROR_VARIABLE errors)
    elseif(MODE STREQUAL "gzip")
        # As Debian wants manual pages: best compression, no name or time stamp inside.
        execute_process(COMMAND gzip -9 -n -c ${INPUT} OUTPUT_FILE ${OUTPUT} RESULTS_VARIABLE results ERROR_VARIABLE errors)
    else()
        message(FATAL_ERROR "Packaging.cmake: MODE must be icon or gzip")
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

# The metainfo's release and the manual page's footer carry the project's version.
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
add_custom_target(morvelin_data ALL DEPENDS ${morvelin_data_files})

install(TARGETS morvelin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The accessibility module, which the program looks for at ../lib/morvelin beside its bin/.
install(TARGETS morvelin_accessibility LIBRARY DESTINATION lib/morvelin)
install(FILES ${PROJECT_SOURCE_DIR}/resources/morvelin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${morvelin_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${morvelin_data_dir}/morvelin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package. Its library dependencies come from dpkg-shlibdeps (dpkg-dev), which
# sees only what the program links: the display systems' libraries, which each backend loads
# with dlopen (src/platform/*/..._api.cpp), are named here, libwayland-client at the version
# that has wl_proxy_marshal_flags. The font the button's caption is drawn in is named by the
# program's own font pattern, whose free faces are these. libdecor draws a Wayland window's
# title bar through a plugin, where the compositor draws none (GNOME, weston).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Morvelin developers")
set(CPACK_PACKAGE_CONTACT "Morvelin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "looping wire animation in a small window")
set(CPACK_PACKAGE_DESCRIPTION "Morvelin opens one small window with a drawing area and a START button. START plays a looping white-on-black wire animation until Esc stops it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The target's architecture (arm64, armhf in the cross builds), not the build machine's.
execute_process(COMMAND dpkg-architecture -qDEB_HOST_ARCH -t ${CMAKE_LIBRARY_ARCHITECTURE}
                OUTPUT_VARIABLE MORVELIN_DEBIAN_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT MORVELIN_DEBIAN_ARCH)
    message(FATAL_ERROR "No Debian architecture for ${CMAKE_LIBRARY_ARCHITECTURE} from dpkg-architecture (Debian package dpkg-dev; scripts/setup build)")
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MORVELIN_DEBIAN_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libwayland-client0 (>= 1.20.0), libwayland-cursor0, libxkbcommon0, libdecor-0-0, fonts-liberation2 | fonts-liberation | fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-plugin-1-cairo | libdecor-0-plugin-1")
include(CPack)

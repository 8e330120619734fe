# Run by cpack (CPACK_PRE_BUILD_SCRIPTS, set in Packaging.cmake) once it has installed the
# package's files into its staging folder and before it packs them: what debhelper does there.
# - Each program and module stripped as dh_strip strips it: its symbols (for a module, those
#   nothing loads it by), and the compiler's .comment and .note sections.
# - Depends: the libraries they link, from dpkg-shlibdeps for the package's architecture, then
#   those the program loads with dlopen and its font (CPACK_MORVELIN_DEPENDS).

set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(elves "")
foreach(kind PROGRAMS MODULES)
    foreach(file IN LISTS CPACK_MORVELIN_${kind})
        set(options --remove-section=.comment --remove-section=.note)
        if(kind STREQUAL MODULES)
            list(APPEND options --strip-unneeded)
        endif()
        execute_process(COMMAND ${CPACK_MORVELIN_STRIP} ${options} ${root}/${file}
                        RESULT_VARIABLE result ERROR_VARIABLE errors)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Stripping ${file} failed: ${errors}")
        endif()
        list(APPEND elves ${root}/${file})
    endforeach()
endforeach()

# dpkg-shlibdeps wants a debian/control beside it; an empty one, away from the package's files.
set(shlibdeps_dir ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
file(REMOVE_RECURSE ${shlibdeps_dir})
file(WRITE ${shlibdeps_dir}/debian/control "")
execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
                        dpkg-shlibdeps -O ${elves}
                WORKING_DIRECTORY ${shlibdeps_dir}
                OUTPUT_VARIABLE substvars OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE result ERROR_VARIABLE errors)
file(REMOVE_RECURSE ${shlibdeps_dir})
if(NOT result EQUAL 0 OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps failed (${result}): ${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}, ${CPACK_MORVELIN_DEPENDS}")

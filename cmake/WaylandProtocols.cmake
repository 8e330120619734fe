# Client code for Wayland protocols, generated at build time by wayland-scanner from the XML
# files Debian's wayland-protocols package installs; nothing generated is kept in the tree.
#
#   morvelin_wayland_protocols(TARGET stable/xdg-shell/xdg-shell.xml ...)
#
# makes TARGET, a static library of the protocols' glue code whose include directory holds
# NAME-client-protocol.h for each NAME.xml. A relative path is wayland-protocols'; an absolute
# one names another package's file (plasma-wayland-protocols').
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(MORVELIN_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(MORVELIN_WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT MORVELIN_WAYLAND_PROTOCOLS_DIR OR NOT MORVELIN_WAYLAND_SCANNER)
    message(FATAL_ERROR "The Wayland backend needs wayland-scanner and the protocol files (Debian packages libwayland-dev and wayland-protocols; scripts/setup build)")
endif()

function(morvelin_wayland_protocols target)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
    set(sources)
    foreach(xml IN LISTS ARGN)
        get_filename_component(name ${xml} NAME_WE)
        if(IS_ABSOLUTE ${xml})
            set(path ${xml})
        else()
            set(path ${MORVELIN_WAYLAND_PROTOCOLS_DIR}/${xml})
        endif()
        add_custom_command(OUTPUT ${dir}/${name}-client-protocol.h ${dir}/${name}-protocol.c
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
            COMMAND ${MORVELIN_WAYLAND_SCANNER} client-header ${path} ${dir}/${name}-client-protocol.h
            COMMAND ${MORVELIN_WAYLAND_SCANNER} private-code ${path} ${dir}/${name}-protocol.c
            DEPENDS ${path}
            COMMENT "Generating the ${name} protocol's client code")
        list(APPEND sources ${dir}/${name}-client-protocol.h ${dir}/${name}-protocol.c)
    endforeach()
    # The glue is C; compiled as such, it needs no C++ of ours.
    set_source_files_properties(${sources} PROPERTIES LANGUAGE C)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${dir})
    target_link_libraries(${target} PUBLIC PkgConfig::WAYLAND_CLIENT)
endfunction()

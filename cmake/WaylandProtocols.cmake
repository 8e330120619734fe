# Client code for Wayland protocols, generated at build time by wayland-scanner from the XML
# files Debian's wayland-protocols package installs; nothing generated is kept in the tree.
#
#   morvelin_wayland_protocols(TARGET [CORE] stable/xdg-shell/xdg-shell.xml ...)
#
# makes TARGET, a static library of the protocols' glue code whose include directory holds
# NAME-client-protocol.h for each NAME.xml. A relative path is wayland-protocols'; an absolute
# one names another package's file (plasma-wayland-protocols'). TARGET links libwayland-client,
# except with CORE: then it holds the core protocol's interfaces too (wayland.xml), which are
# otherwise libwayland-client's, for a program that loads the library with dlopen and calls it
# through a table of its own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(MORVELIN_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(MORVELIN_WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(MORVELIN_WAYLAND_CORE_DIR wayland-scanner pkgdatadir)
if(NOT MORVELIN_WAYLAND_PROTOCOLS_DIR OR NOT MORVELIN_WAYLAND_SCANNER OR NOT EXISTS ${MORVELIN_WAYLAND_CORE_DIR}/wayland.xml)
    message(FATAL_ERROR "The Wayland backend needs wayland-scanner and the protocol files (Debian packages libwayland-dev and wayland-protocols; scripts/setup build)")
endif()

function(morvelin_wayland_protocols target)
    cmake_parse_arguments(PARSE_ARGV 1 arg CORE "" "")
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
    set(sources)
    if(arg_CORE)
        # Only the interfaces: the requests come from wayland-client.h, as for every client.
        add_custom_command(OUTPUT ${dir}/wayland-protocol.c
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
            COMMAND ${MORVELIN_WAYLAND_SCANNER} private-code ${MORVELIN_WAYLAND_CORE_DIR}/wayland.xml ${dir}/wayland-protocol.c
            DEPENDS ${MORVELIN_WAYLAND_CORE_DIR}/wayland.xml
            COMMENT "Generating the core Wayland protocol's interfaces")
        list(APPEND sources ${dir}/wayland-protocol.c)
    endif()
    foreach(xml IN LISTS arg_UNPARSED_ARGUMENTS)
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
    if(arg_CORE)
        target_include_directories(${target} PUBLIC ${WAYLAND_CLIENT_INCLUDE_DIRS})
    else()
        target_link_libraries(${target} PUBLIC PkgConfig::WAYLAND_CLIENT)
    endif()
endfunction()

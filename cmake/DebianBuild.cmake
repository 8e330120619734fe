# The Linux build as Debian builds its packages: the target's Debian architecture
# (MORVELIN_DEBIAN_ARCH: amd64, or arm64, armhf in the cross builds), and with
# MORVELIN_DEBIAN_HARDENING the flags Debian's own packages are compiled and linked with.
#
# Those are what dpkg-buildflags adds for that architecture with hardening=+all (the stack
# protector, fortified libc calls, format checks, RELRO with immediate binding; PIE is the
# compiler's default), reproducible=+all (this folder mapped to "." in every path the compiler
# writes, a warning on __DATE__ and __TIME__) and future=+lfs (64-bit file offsets on armhf),
# without its -g -O2, so the build type keeps its own. Debian 12's dpkg knows no stack clash or control-flow protection, so those
# are added where the compiler takes them.

execute_process(COMMAND dpkg-architecture -qDEB_HOST_ARCH -t ${CMAKE_LIBRARY_ARCHITECTURE}
                OUTPUT_VARIABLE MORVELIN_DEBIAN_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT MORVELIN_DEBIAN_ARCH)
    message(FATAL_ERROR "No Debian architecture for ${CMAKE_LIBRARY_ARCHITECTURE} from dpkg-architecture (Debian package dpkg-dev; scripts/setup build)")
endif()

option(MORVELIN_DEBIAN_HARDENING "Compile and link with Debian's hardening flags (the packaged builds)" OFF)
if(NOT MORVELIN_DEBIAN_HARDENING)
    return()
endif()

# The words dpkg-buildflags gives for FLAGS with the features on and not with them off.
function(morvelin_debian_flags var flags)
    foreach(state on off)
        if(state STREQUAL on)
            set(options "hardening=+all reproducible=+all future=+lfs")
        else()
            set(options "hardening=-all reproducible=-all future=-lfs")
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${MORVELIN_DEBIAN_ARCH}
                                "DEB_BUILD_MAINT_OPTIONS=${options}" dpkg-buildflags --get ${flags}
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE words_${state} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${flags} failed (Debian package dpkg-dev; scripts/setup build)")
        endif()
        separate_arguments(words_${state} UNIX_COMMAND "${words_${state}}")
    endforeach()
    list(REMOVE_ITEM words_on ${words_off})
    set(${var} ${words_on} PARENT_SCOPE)
endfunction()

morvelin_debian_flags(morvelin_cppflags CPPFLAGS)
morvelin_debian_flags(morvelin_cxxflags CXXFLAGS)
morvelin_debian_flags(morvelin_ldflags LDFLAGS)
if(NOT "-D_FORTIFY_SOURCE=2" IN_LIST morvelin_cppflags OR NOT "-Wl,-z,now" IN_LIST morvelin_ldflags)
    message(FATAL_ERROR "dpkg-buildflags gave no fortify or immediate binding for ${MORVELIN_DEBIAN_ARCH}: "
                        "${morvelin_cppflags} ${morvelin_cxxflags} ${morvelin_ldflags}")
endif()

include(CheckCXXCompilerFlag)
set(morvelin_more_flags -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
    list(APPEND morvelin_more_flags -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
    # arm64's counterpart: return addresses signed and branch targets marked.
    list(APPEND morvelin_more_flags -mbranch-protection=standard)
endif()
foreach(flag IN LISTS morvelin_more_flags)
    string(MAKE_C_IDENTIFIER "MORVELIN_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
        list(APPEND morvelin_cxxflags ${flag})
    endif()
endforeach()

message(STATUS "Debian's hardening for ${MORVELIN_DEBIAN_ARCH}: ${morvelin_cppflags} ${morvelin_cxxflags} ${morvelin_ldflags}")
add_compile_options(${morvelin_cppflags} ${morvelin_cxxflags})
add_link_options(${morvelin_ldflags})

# How the build, the tests and scripts start a program built here, with the one path each of
# them keeps for it: natively the program itself; in a cross build a small script beside it that
# execs the emulator (CMAKE_CROSSCOMPILING_EMULATOR) on it. A target program started directly
# from an emulated one fails with ENOEXEC, which glibc's execvpe then hands to /bin/sh; through
# exec the pid stays the program's, for whoever waits for it, signals it or reads _NET_WM_PID.
#
#   morvelin_target_command(VAR TARGET)   VAR: the path to start TARGET by (a generator
#                                         expression natively)
function(morvelin_target_command var target)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
        set(${var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
        return()
    endif()
    set(words "")
    foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
        string(APPEND words "'${word}' ")
    endforeach()
    set(wrapper ${CMAKE_BINARY_DIR}/emulated/${target})
    file(GENERATE OUTPUT ${wrapper}
        CONTENT "#!/bin/sh\nexec ${words}'$<TARGET_FILE:${target}>' \"$@\"\n"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(${var} ${wrapper} PARENT_SCOPE)
endfunction()

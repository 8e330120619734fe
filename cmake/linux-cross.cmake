# What the ARM toolchain files share (linux-arm64.cmake, linux-armhf.cmake set MORVELIN_TRIPLET
# and MORVELIN_QEMU, then include this): Debian's cross compilers and the triplet's pkg-config,
# the target's libraries from their multiarch folders beside the build machine's, and the tools
# (wayland-scanner, Netpbm, the servers the tests start) the build machine's own.
#
# What is built runs through qemu-user, started by name since these machines have no
# binfmt_misc, with -L / so that the target's loader and libraries are the ones libc6:ARCH
# installs. The cross toolchain's own folder (/usr/<triplet>) holds a second glibc build: mixing
# the two, the program spins and never opens its window.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${MORVELIN_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MORVELIN_TRIPLET}-g++)
set(PKG_CONFIG_EXECUTABLE ${MORVELIN_TRIPLET}-pkg-config)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${MORVELIN_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVELIN_QEMU} -L /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

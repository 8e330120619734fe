# Cross-building the Linux program for 32-bit ARM with hardware floating point (Debian's armhf,
# the older 32-bit Raspberry Pi OS), run through qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(MORVELIN_TRIPLET arm-linux-gnueabihf)
set(MORVELIN_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Cross-building the Linux program for 64-bit ARM (Debian's arm64), run through qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MORVELIN_TRIPLET aarch64-linux-gnu)
set(MORVELIN_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

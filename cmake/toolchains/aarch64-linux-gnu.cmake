# arm64 (Debian's arm64), built with g++-aarch64-linux-gnu and run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ORLAVANE_CROSS_TRIPLE aarch64-linux-gnu)
set(ORLAVANE_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

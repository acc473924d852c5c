# s390x (Debian's s390x, big-endian), built with g++-s390x-linux-gnu and run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ORLAVANE_CROSS_TRIPLE s390x-linux-gnu)
set(ORLAVANE_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# i386 (Debian's i386: 32-bit x86, i686 and up, so no SSE2 assumed), built with g++-i686-linux-gnu
# and run under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ORLAVANE_CROSS_TRIPLE i686-linux-gnu)
set(ORLAVANE_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

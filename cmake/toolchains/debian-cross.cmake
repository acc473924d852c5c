# What the cross toolchain files share: Debian's cross compiler for ORLAVANE_CROSS_TRIPLE, the
# target's libraries from its cross packages under /usr/<triple>, and qemu-user to run what is built
# (ctest runs the tests under CMAKE_CROSSCOMPILING_EMULATOR). The including file sets
# CMAKE_SYSTEM_PROCESSOR, the triple and ORLAVANE_CROSS_QEMU, the name of qemu's binary for it.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ORLAVANE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ORLAVANE_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ORLAVANE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: the target's dynamic loader and libraries come from its cross packages, not from the host.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${ORLAVANE_CROSS_QEMU} -L /usr/${ORLAVANE_CROSS_TRIPLE})

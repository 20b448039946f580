# Cross-builds mergesort for 64-bit Arm Linux with the GNU cross compiler
# (Debian: g++-aarch64-linux-gnu) and runs what it builds under qemu-user
# (Debian: qemu-user), given the target's library root so that a
# dynamically linked program finds its loader and libraries too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The build's probes run what they link through it, and so do the tests:
# without it there is nothing to check the Arm program with.
find_program(QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(NOT QEMU_AARCH64)
    message(FATAL_ERROR "qemu-aarch64 was not found: the Arm build runs its "
                        "probes and tests under it. Install qemu-user "
                        "(Debian: apt-get install qemu-user; qemu-user-static "
                        "will do too)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64} -L ${CMAKE_FIND_ROOT_PATH})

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

# The build's probes run what they link through it, and so do the tests.
# Without it (or with -DMERGESORT_QEMU_AARCH64=OFF) the probes only link,
# and the one test says what to install.
find_program(MERGESORT_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(MERGESORT_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${MERGESORT_QEMU_AARCH64} -L ${CMAKE_FIND_ROOT_PATH}
    )
endif()
set(MERGESORT_EMULATOR_HINT
    "install qemu-aarch64 (Debian: apt-get install qemu-user) and "
    "configure again with -UMERGESORT_QEMU_AARCH64")

# Cross-builds the Windows mergesort.exe with MinGW-w64 (Debian:
# g++-mingw-w64-x86-64-posix) and runs its sessions under wine64 (Debian:
# wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Without wine64 (or with -DMERGESORT_WINE64=OFF) the one test says what to
# install.
find_program(MERGESORT_WINE64 wine64 PATHS /usr/lib/wine)
if(MERGESORT_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MERGESORT_WINE64})
endif()
set(MERGESORT_EMULATOR_HINT
    "install wine64 (Debian: apt-get install wine64) and configure again "
    "with -UMERGESORT_WINE64")

# How mergesort is linked and hardened:
#
#   mergesort_link(<target> [DYNAMIC | UNHARDENED])
#
# By default a static PIE where one links and runs here, so that no run
# loads and relocates a shared C++ runtime, and a dynamic PIE elsewhere.
# DYNAMIC links a dynamic PIE, as the package does. UNHARDENED is for the
# benchmarks' baselines: static at a fixed address where the static PIE
# links, dynamic elsewhere, and none of the flags below.
#
# The program reads untrusted input, so on ELF systems every link but an
# UNHARDENED one gets -fstack-protector-strong; -fstack-clash-protection
# and, on x86, -fcf-protection where the compiler takes them;
# -D_FORTIFY_SOURCE=3 where the compiler and C library support it, else 2,
# in every build type but Debug (the C library fortifies only optimised
# code, so a build with no build type and no -O gets none); and -z relro
# -z now (full RELRO), -z noexecstack and -z separate-code.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckCXXSourceRuns)
include(CheckPIESupported)

check_pie_supported(LANGUAGES CXX)

set(CMAKE_REQUIRED_QUIET ON)
set(mergesort_hardening)
set(mergesort_hardening_link)
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    set(mergesort_hardening -fstack-protector-strong)
    foreach(flag -fstack-clash-protection -fcf-protection)
        string(MAKE_C_IDENTIFIER "MERGESORT_HAS${flag}" var)
        check_cxx_compiler_flag(${flag} ${var})
        if(${var})
            list(APPEND mergesort_hardening ${flag})
        endif()
    endforeach()
    # The level glibc takes is the one it says; asked for 3 without the
    # compiler's support, it warns and takes 2. -U first, as a toolchain may
    # define a level of its own: none defines one above 3.
    set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
    check_cxx_source_compiles(
        "#include <cstdio>
        #if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 3
        #error
        #endif
        int main() {}"
        MERGESORT_FORTIFY_3
    )
    unset(CMAKE_REQUIRED_FLAGS)
    set(mergesort_fortify_level 2)
    if(MERGESORT_FORTIFY_3)
        set(mergesort_fortify_level 3)
    endif()
    set(mergesort_hardening_link
        LINKER:-z,relro,-z,now,-z,noexecstack,-z,separate-code
    )
    set(mergesort_static -static-pie)
else()
    set(mergesort_static -static) # a PE or Mach-O image relocates as it is
endif()
unset(CMAKE_REQUIRED_QUIET)

# Sets var to whether a hardened static program using iostreams links and,
# where the build can run what it builds (natively, or through the emulator
# a cross toolchain names), also runs: a link can succeed and still give a
# program that crashes at start (a sanitizer runtime in a static PIE does).
# The result is kept with what it was probed with, and probed again when
# the compiler, flags, emulator or MERGESORT_LIBCXX change.
function(mergesort_links_static var)
    set(CMAKE_REQUIRED_FLAGS ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    set(CMAKE_REQUIRED_LINK_OPTIONS ${mergesort_static}
                                    ${mergesort_hardening_link})
    if(MERGESORT_LIBCXX)
        list(APPEND CMAKE_REQUIRED_FLAGS -stdlib=libc++)
        list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -stdlib=libc++)
    endif()
    list(APPEND CMAKE_REQUIRED_FLAGS ${mergesort_hardening})
    list(JOIN CMAKE_REQUIRED_FLAGS " " CMAKE_REQUIRED_FLAGS)
    set(inputs
        "${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_VERSION}"
        "${CMAKE_CXX_FLAGS}" "${CMAKE_EXE_LINKER_FLAGS}"
        "${CMAKE_REQUIRED_FLAGS}" "${CMAKE_REQUIRED_LINK_OPTIONS}"
        "${CMAKE_CROSSCOMPILING_EMULATOR}"
    )
    if(NOT "${inputs}" STREQUAL "${MERGESORT_LINKS_STATIC_INPUTS}")
        unset(MERGESORT_LINKS_STATIC CACHE)
    endif()
    set(program
        "#include <iostream>
        int main() { std::cout << 1 << std::endl; }"
    )
    set(CMAKE_REQUIRED_QUIET ON)
    set(fresh OFF)
    if(NOT DEFINED MERGESORT_LINKS_STATIC)
        set(fresh ON)
    endif()
    # try_run runs a cross-built program through the emulator.
    if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
        check_cxx_source_compiles("${program}" MERGESORT_LINKS_STATIC)
    else()
        check_cxx_source_runs("${program}" MERGESORT_LINKS_STATIC)
    endif()
    set(MERGESORT_LINKS_STATIC_INPUTS "${inputs}" CACHE INTERNAL
        "what MERGESORT_LINKS_STATIC was probed with"
    )
    if(fresh AND NOT MERGESORT_LINKS_STATIC)
        message(STATUS "mergesort: a ${mergesort_static} program does not "
                       "link and run with this toolchain; linking dynamically")
    endif()
    set(${var} ${MERGESORT_LINKS_STATIC} PARENT_SCOPE)
endfunction()

function(mergesort_link target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "DYNAMIC;UNHARDENED" "" "")
    if(MSVC)
        # The MSVC linker makes relocatable, non-executable-data images with
        # stack checks by default; static here means the static runtime.
        if(NOT arg_DYNAMIC)
            set_property(
                TARGET ${target}
                PROPERTY MSVC_RUNTIME_LIBRARY
                         "MultiThreaded$<$<CONFIG:Debug>:Debug>"
            )
        endif()
        return()
    endif()

    set(static OFF)
    if(NOT arg_DYNAMIC)
        mergesort_links_static(static)
    endif()
    if(MERGESORT_LIBCXX)
        target_compile_options(${target} PRIVATE -stdlib=libc++)
        target_link_options(${target} PRIVATE -stdlib=libc++)
    endif()
    if(NOT arg_UNHARDENED AND mergesort_hardening)
        target_compile_options(
            ${target}
            PRIVATE
                ${mergesort_hardening}
                "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${mergesort_fortify_level}>"
        )
        target_link_options(${target} PRIVATE ${mergesort_hardening_link})
    endif()

    if(NOT static)
        if(arg_UNHARDENED)
            set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE OFF)
        else()
            set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
        endif()
        return()
    endif()

    # Dropping the unused sections leaves fewer pages for a run to map.
    target_compile_options(
        ${target} PRIVATE -ffunction-sections -fdata-sections
    )
    target_link_options(${target} PRIVATE LINKER:--gc-sections)
    if(arg_UNHARDENED OR NOT mergesort_static STREQUAL "-static-pie")
        target_link_options(${target} PRIVATE -static)
    else()
        # -static-pie makes its own position-independent link; CMake's -pie
        # would make it a dynamic one again, so only the compile flag is set.
        target_compile_options(
            ${target} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE}
        )
        target_link_options(${target} PRIVATE -static-pie)
    endif()
endfunction()

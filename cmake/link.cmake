# mergesort_link(<target> [DYNAMIC | UNHARDENED]) links a program of
# mergesort's. With MERGESORT_STATIC it is a static PIE where one links and
# runs here, so that no run loads and relocates a shared C++ runtime, and a
# dynamic PIE elsewhere; MinGW links -static, MSVC the static runtime.
# DYNAMIC is a dynamic PIE, as the package links. UNHARDENED, for the
# benchmarks' baselines, is static at a fixed address where the static PIE
# is chosen, dynamic elsewhere, without the hardening below.
#
# The program reads untrusted input, so on ELF systems it gets
# -fstack-protector-strong, and -fstack-clash-protection and (x86)
# -fcf-protection where the compiler takes them; -D_FORTIFY_SOURCE=3 where
# the compiler and C library give it, else 2, in every build type but Debug
# (the C library fortifies only optimised code, so a build with no build
# type and no -O gets none); and -z relro -z now (full RELRO), -z noexecstack
# and -z separate-code.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckCXXSourceRuns)
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

if(MERGESORT_LIBCXX)
    set(mergesort_stdlib -stdlib=libc++)
endif()
set(CMAKE_REQUIRED_QUIET ON)
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    set(mergesort_hardening -fstack-protector-strong)
    foreach(flag -fstack-clash-protection -fcf-protection)
        string(MAKE_C_IDENTIFIER "MERGESORT_HAS${flag}" var)
        check_cxx_compiler_flag(${flag} ${var})
        if(${var})
            list(APPEND mergesort_hardening ${flag})
        endif()
    endforeach()
    set(mergesort_hardening_link LINKER:-z,relro,-z,now,-z,noexecstack,-z,separate-code)

    # A link can succeed and give a program that crashes at start (a
    # sanitizer runtime in a static PIE does), so the probe runs it, natively
    # or through the cross toolchain's emulator; with neither, nothing runs
    # it. Probed on each configure, as the flags may have changed.
    unset(MERGESORT_STATIC_PIE CACHE)
    if(MERGESORT_STATIC AND (CMAKE_CROSSCOMPILING_EMULATOR OR NOT CMAKE_CROSSCOMPILING))
        set(flags ${mergesort_hardening} ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${mergesort_stdlib})
        list(JOIN flags " " CMAKE_REQUIRED_FLAGS)
        set(CMAKE_REQUIRED_LINK_OPTIONS
            -static-pie ${mergesort_hardening_link} ${mergesort_stdlib}
        )
        check_cxx_source_runs(
            "#include <iostream>
            int main() { std::cout << 1 << std::endl; }"
            MERGESORT_STATIC_PIE
        )
        unset(CMAKE_REQUIRED_LINK_OPTIONS)
    endif()
    if(MERGESORT_STATIC AND NOT MERGESORT_STATIC_PIE)
        message(STATUS "mergesort: no static PIE was seen to link and run "
                       "here; linking a dynamic PIE")
    endif()
    set(mergesort_static ${MERGESORT_STATIC_PIE})

    # The level glibc gives is the one it says; asked for 3 without the
    # compiler's support, it warns and gives 2. -U first, as a toolchain may
    # define a level of its own: none defines one above 3.
    set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
    check_cxx_source_compiles(
        "#include <cstdio>
        #if __USE_FORTIFY_LEVEL < 3
        #error
        #endif
        int main() {}"
        MERGESORT_FORTIFY_3
    )
    unset(CMAKE_REQUIRED_FLAGS)
    set(mergesort_fortify 2)
    if(MERGESORT_FORTIFY_3)
        set(mergesort_fortify 3)
    endif()
    list(APPEND mergesort_hardening
         "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${mergesort_fortify}>"
    )
elseif(MINGW OR MSVC)
    # A PE image relocates as it is, and MSVC's linker makes non-executable
    # data and stack checks by default.
    set(mergesort_static ${MERGESORT_STATIC})
endif()
unset(CMAKE_REQUIRED_QUIET)

function(mergesort_link target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "DYNAMIC;UNHARDENED" "" "")
    target_compile_options(${target} PRIVATE ${mergesort_stdlib})
    target_link_options(${target} PRIVATE ${mergesort_stdlib})
    if(NOT arg_UNHARDENED)
        target_compile_options(${target} PRIVATE ${mergesort_hardening})
        target_link_options(${target} PRIVATE ${mergesort_hardening_link})
    endif()
    if(arg_DYNAMIC OR NOT mergesort_static)
        set(pie ON)
        if(arg_UNHARDENED)
            set(pie OFF)
        endif()
        set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ${pie})
    elseif(MSVC)
        set_property(TARGET ${target} PROPERTY MSVC_RUNTIME_LIBRARY
                     "MultiThreaded$<$<CONFIG:Debug>:Debug>")
    else()
        # Dropping the unused sections leaves fewer pages for a run to map.
        target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
        target_link_options(${target} PRIVATE LINKER:--gc-sections)
        if(arg_UNHARDENED OR MINGW)
            target_link_options(${target} PRIVATE -static)
        else()
            # -static-pie makes its own position-independent link: CMake's
            # -pie would make it dynamic again, so only -fPIE is set.
            target_compile_options(${target} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
            target_link_options(${target} PRIVATE -static-pie)
        endif()
    endif()
endfunction()

# How mergesort is linked. A static link spares every run the loading and
# relocating of a shared C++ runtime, which would be most of what a run
# costs. The program reads untrusted input, so it is also built the way
# distributions build every program: position-independent, with full RELRO,
# a non-executable stack, a stack protector and fortified library calls.

include(CheckCXXSourceCompiles)
include(CheckCXXSourceRuns)
include(CheckPIESupported)

option(MERGESORT_STATIC "Link mergesort statically where the toolchain can" ON)

check_pie_supported(LANGUAGES CXX)

# Whether a program using iostreams links with the given link options and,
# where the build can run what it builds, also runs: a link can succeed and
# still give a program that crashes at start (a sanitizer runtime in a
# static PIE does). The result is cached with what it was probed with, and
# taken again when the compiler, the flags, the linker or MERGESORT_LIBCXX
# change.
function(mergesort_check_link var)
    set(CMAKE_REQUIRED_FLAGS ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    set(CMAKE_REQUIRED_LINK_OPTIONS ${ARGN})
    if(MERGESORT_LIBCXX)
        string(APPEND CMAKE_REQUIRED_FLAGS " -stdlib=libc++")
        list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -stdlib=libc++)
    endif()
    set(inputs
        "${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_VERSION}"
        "${CMAKE_CXX_FLAGS}" "${CMAKE_EXE_LINKER_FLAGS}" "${CMAKE_LINKER}"
        "${CMAKE_REQUIRED_FLAGS}" "${CMAKE_REQUIRED_LINK_OPTIONS}"
        "${CMAKE_CROSSCOMPILING}"
    )
    if(NOT "${inputs}" STREQUAL "${${var}_INPUTS}")
        unset(${var} CACHE)
    endif()
    set(CMAKE_REQUIRED_QUIET ON)
    set(program
        "#include <iostream>
        int main() { std::cout << 1 << std::endl; }"
    )
    if(CMAKE_CROSSCOMPILING)
        check_cxx_source_compiles("${program}" ${var})
    else()
        check_cxx_source_runs("${program}" ${var})
    endif()
    set(${var}_INPUTS "${inputs}" CACHE INTERNAL "what ${var} was probed with")
endfunction()

# The list of the functions and data a real run touches, in the order it
# first touches them (cmake/symbol-order.py writes it). lld lays them out
# together, so a run faults in a few pages of the 1 MB of runtime code
# instead of dozens. Without lld the build goes on without it, only slower;
# a stale list costs only speed too.
function(mergesort_order target)
    set(order ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/symbol-order.txt)
    set(ordered -fuse-ld=lld
        LINKER:--symbol-ordering-file=${order},--no-warn-symbol-ordering
    )
    mergesort_check_link(MERGESORT_LLD_ORDERS -static-pie ${ordered})
    if(NOT MERGESORT_LLD_ORDERS)
        message(STATUS "mergesort: no lld; linking without the symbol order")
        return()
    endif()
    target_link_options(${target} PRIVATE ${ordered})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})

    # Packed relative relocations shrink the table that start-up reads from
    # 75 KB to 1 KB. Only a C library that applies them (glibc 2.36 and
    # later) may be given them, so a program that needs them is run.
    if(NOT CMAKE_CROSSCOMPILING)
        set(relr LINKER:--pack-dyn-relocs=relr)
        mergesort_check_link(MERGESORT_RUNS_RELR -static-pie ${ordered} ${relr})
        if(MERGESORT_RUNS_RELR)
            target_link_options(${target} PRIVATE ${relr})
        endif()
    endif()
endfunction()

function(mergesort_link target)
    if(MSVC)
        # The MSVC linker makes relocatable, non-executable-data images with
        # stack checks by default; static here means the static runtime.
        if(MERGESORT_STATIC)
            set_property(
                TARGET ${target}
                PROPERTY MSVC_RUNTIME_LIBRARY
                         "MultiThreaded$<$<CONFIG:Debug>:Debug>"
            )
        endif()
        return()
    endif()

    if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
        target_compile_options(
            ${target}
            PRIVATE
                -fstack-protector-strong
                # Fortified calls need optimisation, and warn without it.
                "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
        )
        target_link_options(
            ${target} PRIVATE
            LINKER:-z,relro,-z,now,-z,noexecstack,-z,separate-code
        )
        set(static -static-pie)
    else()
        set(static -static) # a PE or Mach-O image relocates as it is
    endif()

    set(linked_static OFF)
    if(MERGESORT_STATIC)
        mergesort_check_link(MERGESORT_LINKS_STATIC ${static})
        if(MERGESORT_LINKS_STATIC)
            set(linked_static ON)
        else()
            message(STATUS "mergesort: a ${static} program does not link "
                           "and run here; linking dynamically")
        endif()
    endif()

    if(NOT linked_static)
        set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
        return()
    endif()

    # -static-pie makes its own position-independent link; CMake's -pie
    # would make it a dynamic one again, so only the compile flag is set.
    # Dropping the unused sections keeps the pages a run touches few.
    target_compile_options(
        ${target} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} -ffunction-sections
                          -fdata-sections
    )
    target_link_options(${target} PRIVATE ${static} LINKER:--gc-sections)
    if(static STREQUAL "-static-pie")
        mergesort_order(${target})
    endif()
endfunction()

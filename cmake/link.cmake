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
# where the build can run what it builds (natively, or through the emulator
# a cross toolchain names), also runs: a link can succeed and still give a
# program that crashes at start (a sanitizer runtime in a static PIE does).
# The result is cached with what it was probed with, and taken again when
# the compiler, the flags, the linker, the emulator or MERGESORT_LIBCXX
# change. PROGRAM gives another program to probe with than the default one.
function(mergesort_check_link var)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM" "")
    set(program
        "#include <iostream>
        int main() { std::cout << 1 << std::endl; }"
    )
    if(DEFINED arg_PROGRAM)
        set(program "${arg_PROGRAM}")
    endif()
    set(CMAKE_REQUIRED_FLAGS ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    set(CMAKE_REQUIRED_LINK_OPTIONS ${arg_UNPARSED_ARGUMENTS})
    if(MERGESORT_LIBCXX)
        string(APPEND CMAKE_REQUIRED_FLAGS " -stdlib=libc++")
        list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -stdlib=libc++)
    endif()
    set(inputs
        "${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_VERSION}"
        "${CMAKE_CXX_FLAGS}" "${CMAKE_EXE_LINKER_FLAGS}" "${CMAKE_LINKER}"
        "${CMAKE_REQUIRED_FLAGS}" "${CMAKE_REQUIRED_LINK_OPTIONS}"
        "${CMAKE_CROSSCOMPILING}" "${CMAKE_CROSSCOMPILING_EMULATOR}"
    )
    # A cached value holds one line.
    string(SHA1 program_hash "${program}")
    list(APPEND inputs ${program_hash})
    if(NOT "${inputs}" STREQUAL "${${var}_INPUTS}")
        unset(${var} CACHE)
    endif()
    set(CMAKE_REQUIRED_QUIET ON)
    # try_run runs a cross-built program through the emulator.
    if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
        check_cxx_source_compiles("${program}" ${var})
    else()
        check_cxx_source_runs("${program}" ${var})
    endif()
    set(${var}_INPUTS "${inputs}" CACHE INTERNAL "what ${var} was probed with")
endfunction()

# The list of the functions and data a real run touches, in the order it
# first touches them (cmake/symbol-order.py writes it). lld lays them out
# together, so a run faults in a few pages of the 1 MB of runtime code
# instead of dozens. The list is taken from the default build on x86-64 and
# names that build's runtimes, so only that kind of build is given it.
# Without lld the build goes on without it, only slower; a stale list costs
# only speed too. Sets ${lld_var} to whether lld links the target.
function(mergesort_order target with_list lld_var)
    set(${lld_var} OFF PARENT_SCOPE)
    if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        if(with_list)
            message(STATUS "mergesort: the symbol order is taken on x86-64; "
                           "not used on ${CMAKE_SYSTEM_PROCESSOR}")
        endif()
        return()
    endif()
    if(MERGESORT_LIBCXX)
        if(with_list)
            message(STATUS "mergesort: the symbol order is taken from the "
                           "libstdc++ build; not used with libc++")
        endif()
        return()
    endif()
    set(order ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/symbol-order.txt)
    set(ordered -fuse-ld=lld
        LINKER:--symbol-ordering-file=${order},--no-warn-symbol-ordering
    )
    mergesort_check_link(MERGESORT_LLD_ORDERS -static-pie ${ordered})
    if(NOT MERGESORT_LLD_ORDERS)
        message(STATUS "mergesort: no lld; linking without the symbol order")
        return()
    endif()
    set(${lld_var} ON PARENT_SCOPE)
    if(NOT with_list)
        target_link_options(${target} PRIVATE -fuse-ld=lld)
        return()
    endif()
    target_link_options(${target} PRIVATE ${ordered})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
    mergesort_order_toolchain(${order})

    # lld's own warnings would name each missing name on a line of its own;
    # this says in one line how many of them the linked program lacks.
    if(CMAKE_NM)
        add_custom_command(
            TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}>
                    -D ORDER=${order} -D NM=${CMAKE_NM}
                    -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/symbol-order-check.cmake
            VERBATIM
        )
    endif()
endfunction()

# The list begins with the compiler, C library and linker it was taken
# with, as symbol-order.py names them; another toolchain lays out other
# runtimes, whose names the list may not hold, which costs only speed.
function(mergesort_order_toolchain order)
    set(probe ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/mergesort-libc.cpp)
    file(WRITE ${probe} "#include <climits>\nglibc __GLIBC__ __GLIBC_MINOR__\n")
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} -E -P ${probe}
        OUTPUT_VARIABLE libc_out ERROR_QUIET
    )
    set(libc unknown)
    if(libc_out MATCHES "glibc ([0-9]+) ([0-9]+)")
        set(libc "glibc ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
    endif()
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} -fuse-ld=lld -Wl,--version
        OUTPUT_VARIABLE lld_out ERROR_VARIABLE lld_out
    )
    set(linker unknown)
    if(lld_out MATCHES "LLD ([0-9][0-9A-Za-z.]*)")
        set(linker "LLD ${CMAKE_MATCH_1}")
    endif()
    set(here
        "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}, ${libc}, ${linker}"
    )

    file(STRINGS ${order} lines REGEX "^# (compiler|C library|linker): ")
    list(TRANSFORM lines REPLACE "^# [^:]*: " "")
    list(JOIN lines ", " taken)
    if(NOT taken STREQUAL here)
        if(taken STREQUAL "")
            set(taken "an unnamed toolchain")
        endif()
        message(STATUS "mergesort: the symbol order was taken with ${taken}, "
                       "not ${here}; it costs only start-up speed")
    endif()
endfunction()

# Packed relative relocations shrink the table that start-up reads from
# 75 KB to 1 KB. Only a C library that applies them (glibc 2.36 and later)
# may be given them, so where the build can run what it builds, a program
# linked with them is run, and checks that they are there: a GNU linker that
# cannot pack them for the target only warns and leaves them as they were.
# Where the build cannot run what it builds, it goes without.
function(mergesort_pack_relocations target lld)
    if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
        return()
    endif()
    set(program
        "#include <link.h>
        #include <iostream>
        int main() {
            for (const ElfW(Dyn) *d = _DYNAMIC; d->d_tag != DT_NULL; ++d)
                if (d->d_tag == 36) { // DT_RELR
                    std::cout << 1 << std::endl;
                    return 0;
                }
            return 1;
        }"
    )
    set(linker)
    set(relr LINKER:-z,pack-relative-relocs)
    if(lld) # lld 14 knows only its own spelling
        set(linker -fuse-ld=lld)
        set(relr LINKER:--pack-dyn-relocs=relr)
    endif()
    mergesort_check_link(MERGESORT_PACKS_RELOCS PROGRAM "${program}"
                         -static-pie ${linker} ${relr})
    if(MERGESORT_PACKS_RELOCS)
        target_link_options(${target} PRIVATE ${relr})
    endif()
endfunction()

# Links target as mergesort is linked, against libc++ when MERGESORT_LIBCXX
# asks for it; NO_ORDER leaves out only the symbol order, for a benchmark
# that shows what the list is worth.
function(mergesort_link target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NO_ORDER" "" "")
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

    if(MERGESORT_LIBCXX)
        target_compile_options(${target} PRIVATE -stdlib=libc++)
        target_link_options(${target} PRIVATE -stdlib=libc++)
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
        set(with_list ON)
        if(arg_NO_ORDER)
            set(with_list OFF)
        endif()
        mergesort_order(${target} ${with_list} lld)
        mergesort_pack_relocations(${target} ${lld})
    endif()
endfunction()

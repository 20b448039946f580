# Fails, naming each thing missing, unless the program PROGRAM has the
# hardening cmake/link.cmake gives it, read by READELF from the program and
# its object OBJECT, and from its compile command in the compile database
# DATABASE: position-independent, full RELRO, a stack that cannot run code,
# its code in a segment of its own (-z separate-code); static or dynamic as
# MERGESORT_STATIC (STATIC) asks and the toolchain allows; compiled with
# -fstack-protector-strong, -fstack-clash-protection where CXX takes it and,
# in every configuration (CONFIG) but Debug, the fortify level CXX gives
# when asked for 3; on x86-64, -fcf-protection's mark. With LIBCXX, built
# against libc++. PLANT, a regular expression, is taken away from what
# readelf and the database say, for the rows that see each check fail.

# The tools' words in English, which the checks below read.
set(ENV{LC_ALL} C)
if(NOT READELF)
    message("cannot check here: no readelf was found")
    return()
endif()
file(MAKE_DIRECTORY "${WORK}")
set(taken OFF)
set(wrong "")

# Takes PLANT away from the variable var.
macro(plant var)
    if(DEFINED PLANT)
        string(REGEX REPLACE "${PLANT}" "" planted "${${var}}")
        if(NOT planted STREQUAL ${var})
            set(taken ON)
        endif()
        set(${var} "${planted}")
    endif()
endmacro()

# The output of the command ARGN, which must succeed, into var, less PLANT.
macro(answer var)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE ${var}
                    ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the harness failed, not the program: ${ARGN}: ${status} ${err}")
    endif()
    plant(${var})
endmacro()

# The compile command of OBJECT, whose path the database gives from the
# folder each entry names.
file(READ "${DATABASE}" database)
string(JSON entries LENGTH "${database}")
math(EXPR last "${entries} - 1")
set(command "")
foreach(i RANGE ${last})
    string(JSON dir GET "${database}" ${i} directory)
    string(JSON line GET "${database}" ${i} command)
    file(RELATIVE_PATH object "${dir}" "${OBJECT}")
    string(FIND "${line}" " -o ${object} " at)
    if(at GREATER_EQUAL 0)
        set(command "${line}")
    endif()
endforeach()
if(NOT command)
    message(FATAL_ERROR "the harness failed, not the program: no compile command for "
                        "${OBJECT} in ${DATABASE}")
endif()
plant(command)

answer(headers ${READELF} -hldW "${PROGRAM}")
set(field " +[^ \n]+")
set(flags "${field}${field}${field}${field}${field} +")
foreach(check
        "Type: *DYN|is not position-independent"
        "GNU_RELRO|has no RELRO segment"
        "BIND_NOW|is not linked with -z now"
        "GNU_STACK${flags}RW |has an executable stack"
        "LOAD${flags}R +0x|has no read-only segment apart from its code (-z separate-code)")
    string(REPLACE "|" ";" check "${check}")
    list(GET check 0 pattern)
    list(GET check 1 said)
    if(NOT headers MATCHES "${pattern}")
        list(APPEND wrong "mergesort ${said}")
    endif()
endforeach()

# A probe of the compiler: whether it takes the arguments ARGN, compiling a
# file that includes <cstdio>, into var; its output into var_out.
file(WRITE "${WORK}/probe.cpp" "#include <cstdio>\nint main() { std::puts(\"1\"); }\n")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
if(LIBCXX)
    list(APPEND cxx_flags -stdlib=libc++)
endif()
function(probe var)
    execute_process(COMMAND ${CXX} ${cxx_flags} ${ARGN} "${WORK}/probe.cpp"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_QUIET)
    string(COMPARE EQUAL "${status}" 0 ok)
    set(${var} ${ok} PARENT_SCOPE)
    set(${var}_out "${out}" PARENT_SCOPE)
endfunction()

# Dynamic where a static PIE would not link and run, which configure
# probed; here the same is tried again, so that a probe that fails where it
# should not is seen.
if(NOT headers MATCHES "INTERP" AND NOT STATIC)
    list(APPEND wrong "mergesort is not linked dynamically, though MERGESORT_STATIC is OFF")
elseif(headers MATCHES "INTERP" AND STATIC)
    probe(links -fPIE -static-pie -o "${WORK}/static")
    if(links)
        execute_process(COMMAND ${EMULATOR} "${WORK}/static" RESULT_VARIABLE status
                        OUTPUT_VARIABLE out ERROR_QUIET)
        if(status EQUAL 0 AND out STREQUAL "1\n")
            list(APPEND wrong "mergesort is a dynamic PIE, though a static PIE links and runs here")
        endif()
    endif()
endif()

set(want -fstack-protector-strong)
probe(clash -Werror -fstack-clash-protection -fsyntax-only)
if(clash)
    list(APPEND want -fstack-clash-protection)
endif()
if(NOT CONFIG STREQUAL "Debug")
    probe(fortify -O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -E -dM)
    set(level 2)
    if(fortify_out MATCHES "#define __USE_FORTIFY_LEVEL ([0-9])")
        set(level ${CMAKE_MATCH_1})
    endif()
    list(APPEND want -D_FORTIFY_SOURCE=${level})
endif()
foreach(flag ${want})
    string(FIND "${command}" " ${flag} " at)
    if(at LESS 0)
        list(APPEND wrong "mergesort is compiled without ${flag}: ${command}")
    endif()
endforeach()

# The linker marks the program only when every object in it is marked:
# Debian 12's C library start files are not.
if(PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set(cet "x86 feature: IBT, SHSTK")
    answer(notes ${READELF} -n "${OBJECT}")
    if(NOT notes MATCHES "${cet}")
        list(APPEND wrong "main.cpp's object lacks the ${cet} mark (-fcf-protection)")
    endif()
    set(start Scrt1.o)
    if(NOT headers MATCHES "INTERP")
        set(start rcrt1.o)
    endif()
    execute_process(COMMAND ${CXX} -print-file-name=${start} OUTPUT_VARIABLE start
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${READELF} -n "${start}" OUTPUT_VARIABLE start_notes ERROR_QUIET)
    answer(notes ${READELF} -n "${PROGRAM}")
    if(start_notes MATCHES "${cet}" AND NOT notes MATCHES "${cet}")
        list(APPEND wrong "mergesort lacks the ${cet} mark its start files have")
    endif()
endif()

# libc++ names its std as std::__1, which mangles as St3__1.
if(LIBCXX)
    answer(symbols ${READELF} -sW "${PROGRAM}")
    if(NOT symbols MATCHES "St3__1")
        list(APPEND wrong "mergesort is not built against libc++")
    endif()
endif()

if(DEFINED PLANT AND NOT taken)
    message("cannot check here: the plant '${PLANT}' takes nothing away in this build")
elseif(wrong)
    list(JOIN wrong "\n" wrong)
    message(FATAL_ERROR "${wrong}")
else()
    list(JOIN want " " want)
    message("hardened: ${want}, and its headers")
endif()

# Counts the names of the symbol order that a linked program lacks. lld
# passes over a name it cannot find, so a list gone stale (another compiler
# or C library, a function renamed) still links, only slower to start; the
# build says so in one line, and CI fails when more than a small share is
# missing:
#
#   cmake -D PROGRAM=build/mergesort -D MAX_MISSING=5 -P cmake/symbol-order-check.cmake
#
# PROGRAM  the linked program
# ORDER    the list (default: symbol-order.txt next to this script)
# NM       the nm to read the program's symbol table with (default: nm)
# MAX_MISSING  the percentage of missing names above which the check fails;
#          without it the check only says how many are missing
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED PROGRAM)
    message(FATAL_ERROR "usage: cmake -D PROGRAM=<program> [-D MAX_MISSING=<percent>] "
                        "[-D ORDER=<list>] [-D NM=<nm>] -P symbol-order-check.cmake")
endif()
if(NOT DEFINED ORDER)
    set(ORDER ${CMAKE_CURRENT_LIST_DIR}/symbol-order.txt)
endif()
if(NOT NM)
    set(NM nm)
endif()

file(STRINGS ${ORDER} names REGEX "^[^#]")
list(LENGTH names total)
if(total EQUAL 0)
    message(FATAL_ERROR "${ORDER} names no symbols")
endif()
execute_process(
    COMMAND ${NM} --defined-only ${PROGRAM}
    OUTPUT_VARIABLE table
    RESULT_VARIABLE failed
)
if(failed)
    message(FATAL_ERROR "${NM} could not read the symbols of ${PROGRAM}")
endif()
# One name a line, each between newlines, so that a name is found whole.
string(REGEX REPLACE "[^\n]* ([^ \n]+)\n" "\\1\n" table "${table}")
set(table "\n${table}")

set(missing)
foreach(name IN LISTS names)
    string(FIND "${table}" "\n${name}\n" at)
    if(at EQUAL -1)
        list(APPEND missing ${name})
    endif()
endforeach()
list(LENGTH missing count)
if(count EQUAL 0)
    return()
endif()

list(SUBLIST missing 0 3 some)
list(JOIN some ", " some)
math(EXPR tenths "1000 * ${count} / ${total}")
math(EXPR whole "${tenths} / 10")
math(EXPR tenth "${tenths} % 10")
set(percent "${whole}.${tenth}")
get_filename_component(program_name ${PROGRAM} NAME)
set(said "${count} of the ${total} names in the symbol order (${percent}%) \
are missing from ${program_name} (${some}, ...): the list is stale and costs \
start-up speed; take it again with cmake/symbol-order.py")
if(DEFINED MAX_MISSING)
    math(EXPR hundredfold "100 * ${count}")
    math(EXPR allowed "${MAX_MISSING} * ${total}")
    if(hundredfold GREATER allowed)
        message(FATAL_ERROR "${said} (more than ${MAX_MISSING}% missing)")
    endif()
endif()
message("${program_name}: warning: ${said}")

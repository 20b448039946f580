# Says how stale the symbol order is. lld passes over a name it cannot find,
# so a list gone stale (another compiler or C library, a function renamed)
# still links, only slower to start: the build says so in one line, and CI
# fails when more than a small share is missing.
#
#   cmake -D PROGRAM=build/mergesort [-D TAKEN=<list>] [-D MAX_MISSING=5]
#         -P cmake/symbol-order-check.cmake
#
# PROGRAM  the linked program: counts the names of the list it lacks
# TAKEN    a list just taken from PROGRAM by symbol-order.py: also counts
#          the names it holds that the list lacks (a list cut short, or a
#          start-up path that has changed)
# ORDER    the list (default: symbol-order.txt next to this script)
# NM       the nm to read the program's symbol table with (default: nm)
# MAX_MISSING  the percentage of missing names above which the check fails;
#          without it the check only says how many are missing
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED PROGRAM)
    message(FATAL_ERROR "usage: cmake -D PROGRAM=<program> [-D TAKEN=<list>] "
                        "[-D MAX_MISSING=<percent>] [-D ORDER=<list>] "
                        "[-D NM=<nm>] -P symbol-order-check.cmake")
endif()
if(NOT DEFINED ORDER)
    set(ORDER ${CMAKE_CURRENT_LIST_DIR}/symbol-order.txt)
endif()
if(NOT NM)
    set(NM nm)
endif()
get_filename_component(program_name ${PROGRAM} NAME)

# The names of a list, without its comment lines.
function(names_of list var)
    file(STRINGS ${list} names REGEX "^[^#]")
    if(NOT names)
        message(FATAL_ERROR "${list} names no symbols")
    endif()
    set(${var} ${names} PARENT_SCOPE)
endfunction()

# Says how many of names are not among have (one name a line, each between
# newlines, so that a name is found whole), and fails above MAX_MISSING.
function(count_missing names have what)
    set(missing)
    foreach(name IN LISTS names)
        string(FIND "${have}" "\n${name}\n" at)
        if(at EQUAL -1)
            list(APPEND missing ${name})
        endif()
    endforeach()
    list(LENGTH missing count)
    if(count EQUAL 0)
        return()
    endif()
    list(LENGTH names total)
    list(SUBLIST missing 0 3 some)
    list(JOIN some ", " some)
    math(EXPR tenths "1000 * ${count} / ${total}")
    math(EXPR whole "${tenths} / 10")
    math(EXPR tenth "${tenths} % 10")
    string(CONFIGURE "${what}" said @ONLY)
    set(said "${said} (${some}, ...): the list is stale and costs start-up \
speed; take it again with cmake/symbol-order.py")
    if(DEFINED MAX_MISSING)
        math(EXPR hundredfold "100 * ${count}")
        math(EXPR allowed "${MAX_MISSING} * ${total}")
        if(hundredfold GREATER allowed)
            message(FATAL_ERROR "${said} (more than ${MAX_MISSING}% missing)")
        endif()
    endif()
    message("${program_name}: warning: ${said}")
endfunction()

names_of(${ORDER} names)
execute_process(
    COMMAND ${NM} --defined-only ${PROGRAM}
    OUTPUT_VARIABLE table
    RESULT_VARIABLE failed
)
if(failed)
    message(FATAL_ERROR "${NM} could not read the symbols of ${PROGRAM}")
endif()
string(REGEX REPLACE "[^\n]* ([^ \n]+)\n" "\\1\n" table "${table}")
count_missing("${names}" "\n${table}" "@count@ of the @total@ names in the \
symbol order (@whole@.@tenth@%) are missing from @program_name@")

if(DEFINED TAKEN)
    names_of(${TAKEN} taken)
    list(JOIN names "\n" listed)
    count_missing("${taken}" "\n${listed}\n" "@count@ of the @total@ names \
a run of @program_name@ takes (@whole@.@tenth@%) are missing from the \
symbol order")
endif()

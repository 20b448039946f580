# Runs the command after "--" and passes on what it prints, except the
# count of warnings clang-tidy suppressed in headers it does not check
# ("N warnings generated."), which a clean run would print for every file,
# and the lines that only echo a run of the program ECHOED, as
# run-clang-tidy does for each file, with their colours. Fails when the
# command fails.
#   cmake [-DECHOED=<program>] -P quiet.cmake -- <command> [<argument>...]
set(command)
set(seen_separator OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
    if(seen_separator)
        list(APPEND command "${CMAKE_ARGV${i}}")
    elseif(CMAKE_ARGV${i} STREQUAL "--")
        set(seen_separator ON)
    endif()
endforeach()
if(NOT command)
    message(FATAL_ERROR "usage: cmake -P quiet.cmake -- <command> [<argument>...]")
endif()

execute_process(
    COMMAND ${command}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
)
string(REGEX REPLACE "\n[0-9]+ warnings? generated\\." "" err "\n${err}")
if(DEFINED ECHOED)
    # Plain text for a log: run-clang-tidy has clang-tidy colour its output.
    string(ASCII 27 escape)
    string(REGEX REPLACE "${escape}\\[[0-9;]*m" "" out "${out}")
    string(REGEX REPLACE "[][^$.*+?|()\\]" "\\\\\\0" echoed "${ECHOED}")
    string(REGEX REPLACE "(^|\n)${echoed} [^\n]*" "" out "${out}")
endif()
string(STRIP "${out}${err}" said)
if(said)
    message("${said}")
endif()
if(NOT status EQUAL 0)
    list(JOIN command " " shown)
    message(FATAL_ERROR "${shown}: ${status}")
endif()

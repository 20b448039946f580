# Runs the command after "--" and passes on what it prints, except the
# count of warnings clang-tidy suppressed in headers it does not check
# ("N warnings generated."), which a clean run would print for every file.
# Fails when the command fails.
#   cmake -P quiet.cmake -- <command> [<argument>...]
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
string(STRIP "${out}${err}" said)
if(said)
    message("${said}")
endif()
if(NOT status EQUAL 0)
    list(JOIN command " " shown)
    message(FATAL_ERROR "${shown}: ${status}")
endif()

# Runs shellcheck over every shell script git holds, found afresh on each
# run: a file named *.sh or *.bash, or one whose first line starts a shell.
# Prints only what shellcheck finds, and fails when it finds anything, or
# when there is no script to read.
#   cmake -DSHELLCHECK=<program> -DGIT=<program> -P shellcheck.cmake
# from the top of the tree.
execute_process(
    COMMAND ${GIT} ls-files
    RESULT_VARIABLE status
    OUTPUT_VARIABLE files
    ERROR_VARIABLE err
)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the shell scripts are found by git ls-files: ${err}")
endif()
string(REPLACE "\n" ";" files "${files}")
set(scripts)
foreach(file IN LISTS files)
    if(file MATCHES "\\.(sh|bash)$")
        list(APPEND scripts "${file}")
    elseif(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
        file(READ "${file}" head LIMIT 64)
        if(head MATCHES "^#![ \t]*/(usr/)?bin/(env[ \t]+)?(ba|da)?sh([ \t\r\n]|$)")
            list(APPEND scripts "${file}")
        endif()
    endif()
endforeach()
if(NOT scripts)
    message(FATAL_ERROR "git ls-files lists no shell script")
endif()
execute_process(COMMAND ${SHELLCHECK} ${scripts} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "shellcheck: ${status}")
endif()

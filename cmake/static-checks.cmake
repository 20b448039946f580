# The mergesort_static_checks target, part of every build: clang-format over
# each C++ source git holds, and shellcheck over each shell script, found by
# its name or its first line. The lists are made at configure, as each run
# of the checks workflow does. clang-tidy and cppcheck run in the compile
# itself (the checks preset's CMAKE_CXX_CLANG_TIDY and CMAKE_CXX_CPPCHECK),
# and that preset builds every source.
find_program(MERGESORT_CLANG_FORMAT clang-format REQUIRED)
find_program(MERGESORT_SHELLCHECK shellcheck REQUIRED)
find_program(MERGESORT_GIT git REQUIRED)
execute_process(
    COMMAND ${MERGESORT_GIT} ls-files
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE files
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY
)
string(REPLACE "\n" ";" files "${files}")
set(sources ${files})
list(FILTER sources INCLUDE REGEX "\\.(cpp|h)$")
set(scripts)
foreach(file IN LISTS files)
    file(READ ${PROJECT_SOURCE_DIR}/${file} head LIMIT 64)
    if(file MATCHES "\\.(sh|bash)$"
       OR head MATCHES "^#![ \t]*/(usr/)?bin/(env[ \t]+)?(ba|da)?sh([ \t\r\n]|$)")
        list(APPEND scripts ${file})
    endif()
endforeach()
add_custom_target(
    mergesort_static_checks ALL
    COMMAND ${MERGESORT_CLANG_FORMAT} --dry-run --Werror ${sources}
    COMMAND ${MERGESORT_SHELLCHECK} ${scripts}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    VERBATIM
)

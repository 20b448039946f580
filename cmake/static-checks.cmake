# The static-checks target: clang-format, cppcheck and clang-tidy over every
# source. clang-tidy reads this build's compile commands, so the build must
# compile every file it checks: the checks preset builds the tests, the fuzz
# target and the benchmarks too.

foreach(tool clang-format clang-tidy cppcheck)
    string(TOUPPER ${tool} var)
    string(REPLACE - _ var ${var})
    find_program(${var} ${tool})
    if(NOT ${var})
        message(FATAL_ERROR "MERGESORT_CHECKS needs ${tool} (Debian: "
                            "apt-get install ${tool})")
    endif()
endforeach()
if(NOT MERGESORT_FUZZ OR NOT MERGESORT_BENCH OR NOT BUILD_TESTING)
    message(FATAL_ERROR "MERGESORT_CHECKS needs MERGESORT_FUZZ, MERGESORT_BENCH "
                        "and BUILD_TESTING on, so that every source is compiled")
endif()

file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/main.cpp ${PROJECT_SOURCE_DIR}/tests/*.cpp
     ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/bench/*.cpp)
set(compiled ${sources})
list(FILTER compiled INCLUDE REGEX "\\.cpp$")

add_custom_target(
    static-checks
    COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
    # cppcheck reads only the program: on GoogleTest's macros it reports
    # conditions and members that only the macros use.
    COMMAND ${CPPCHECK} --enable=all --std=c++17 --language=c++
            --error-exitcode=1 --inline-suppr --quiet
            --suppress=missingIncludeSystem main.cpp
    # Quiet when clean: findings only, without the counts of what clang-tidy
    # left out of the headers.
    COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/quiet.cmake --
            ${CLANG_TIDY} -p ${PROJECT_BINARY_DIR} --quiet ${compiled}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "clang-format, cppcheck and clang-tidy"
    VERBATIM
)

# The mergesort_static_checks target: clang-format over every source,
# cppcheck over the program, clang-tidy over every source this build
# compiles, which it reads the compile commands of, and shellcheck over
# every shell script in the tree (shellcheck.cmake). The checks preset
# builds the tests, the fuzz target and the benchmarks too, so that
# clang-tidy reads them all.

foreach(tool clang-format clang-tidy run-clang-tidy cppcheck shellcheck git)
    string(TOUPPER MERGESORT_${tool} var)
    string(REPLACE - _ var ${var})
    find_program(${var} ${tool})
    if(NOT ${var})
        # run-clang-tidy comes with clang-tidy.
        string(REGEX REPLACE "^run-" "" package ${tool})
        message(FATAL_ERROR "MERGESORT_CHECKS needs ${tool} (Debian: "
                            "apt-get install ${package})")
    endif()
endforeach()

file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/main.cpp ${PROJECT_SOURCE_DIR}/tests/*.cpp
     ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/bench/*.cpp)

# Has the build write the compile commands of the targets defined in dir
# and below it, and of no other, for clang-tidy.
function(mergesort_export_compile_commands dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        set_property(TARGET ${target} PROPERTY EXPORT_COMPILE_COMMANDS ON)
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        mergesort_export_compile_commands(${subdir})
    endforeach()
endfunction()
mergesort_export_compile_commands(${PROJECT_SOURCE_DIR})

add_custom_target(
    mergesort_static_checks
    COMMAND ${MERGESORT_CLANG_FORMAT} --dry-run --Werror ${sources}
    # cppcheck reads only the program: on GoogleTest's macros it reports
    # conditions and members that only the macros use.
    COMMAND ${MERGESORT_CPPCHECK} --enable=all --std=c++17 --language=c++
            --error-exitcode=1 --inline-suppr --quiet
            --suppress=missingIncludeSystem main.cpp
    # One clang-tidy for each file at a time on every processor, over the
    # compile commands, which hold only the files above. Quiet when clean:
    # findings only, without the command run for each file or the counts
    # of what clang-tidy left out of the headers.
    COMMAND ${CMAKE_COMMAND} "-DECHOED=${MERGESORT_CLANG_TIDY}" -P
            ${CMAKE_CURRENT_LIST_DIR}/quiet.cmake -- ${MERGESORT_RUN_CLANG_TIDY}
            -clang-tidy-binary ${MERGESORT_CLANG_TIDY} -p ${PROJECT_BINARY_DIR}
            -quiet
    COMMAND ${CMAKE_COMMAND} -DSHELLCHECK=${MERGESORT_SHELLCHECK}
            -DGIT=${MERGESORT_GIT} -P ${CMAKE_CURRENT_LIST_DIR}/shellcheck.cmake
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "clang-format, cppcheck, clang-tidy and shellcheck"
    VERBATIM
)

# The mergesort_static_checks target: clang-format over every source,
# cppcheck over the program, and clang-tidy over every source this build
# compiles, which it reads the compile commands of. The checks preset
# builds the tests, the fuzz target and the benchmarks too, so that
# clang-tidy reads them all.

foreach(tool clang-format clang-tidy cppcheck)
    string(TOUPPER MERGESORT_${tool} var)
    string(REPLACE - _ var ${var})
    find_program(${var} ${tool})
    if(NOT ${var})
        message(FATAL_ERROR "MERGESORT_CHECKS needs ${tool} (Debian: "
                            "apt-get install ${tool})")
    endif()
endforeach()

file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/main.cpp ${PROJECT_SOURCE_DIR}/tests/*.cpp
     ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/bench/*.cpp)

# The .cpp files of the targets defined in dir and below it, whose compile
# commands the build is to write for clang-tidy.
function(mergesort_compiled dir var)
    set(found)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        set_property(TARGET ${target} PROPERTY EXPORT_COMPILE_COMMANDS ON)
        # An interface library's sources are compiled into its users.
        get_target_property(files ${target} SOURCES)
        get_target_property(more ${target} INTERFACE_SOURCES)
        get_target_property(target_dir ${target} SOURCE_DIR)
        foreach(file IN LISTS files more)
            if(file MATCHES "^[^$].*\\.cpp$")
                get_filename_component(file ${file} ABSOLUTE BASE_DIR ${target_dir})
                file(RELATIVE_PATH file ${PROJECT_SOURCE_DIR} ${file})
                list(APPEND found ${file})
            endif()
        endforeach()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        mergesort_compiled(${subdir} more)
        list(APPEND found ${more})
    endforeach()
    list(REMOVE_DUPLICATES found)
    set(${var} ${found} PARENT_SCOPE)
endfunction()
mergesort_compiled(${PROJECT_SOURCE_DIR} compiled)

add_custom_target(
    mergesort_static_checks
    COMMAND ${MERGESORT_CLANG_FORMAT} --dry-run --Werror ${sources}
    # cppcheck reads only the program: on GoogleTest's macros it reports
    # conditions and members that only the macros use.
    COMMAND ${MERGESORT_CPPCHECK} --enable=all --std=c++17 --language=c++
            --error-exitcode=1 --inline-suppr --quiet
            --suppress=missingIncludeSystem main.cpp
    # Quiet when clean: findings only, without the counts of what clang-tidy
    # left out of the headers.
    COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/quiet.cmake --
            ${MERGESORT_CLANG_TIDY} -p ${PROJECT_BINARY_DIR} --quiet ${compiled}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "clang-format, cppcheck and clang-tidy"
    VERBATIM
)

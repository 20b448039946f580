# Builds mergesort (SOURCE) as the subproject of tests/subproject in WORK,
# with the generator GENERATOR, its build tool MAKE_PROGRAM and the
# compiler CXX, and fails unless it builds mergesort alone, beside the
# parent's own targets, without a warning, leaves the parent's build type
# unset and runs the typical session; its tests come only when the parent
# asks by MERGESORT_TESTS.

# The tools' words in English, which the checks below read.
set(ENV{LC_ALL} C)
# A build of its own, not a part of the build tool's run that started the
# suite: make test passes its jobserver on in MAKEFLAGS.
unset(ENV{MAKEFLAGS})
unset(ENV{MFLAGS})
# Runs the command ARGN, which must succeed without a warning.
function(quietly)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed:\n${out}")
    endif()
    string(TOLOWER "${out}" lower)
    if(lower MATCHES "warning")
        message(FATAL_ERROR "${ARGN} printed a warning:\n${out}")
    endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
quietly(${CMAKE_COMMAND} -S "${SOURCE}/tests/subproject" -B "${WORK}" -G "${GENERATOR}"
        "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX}"
        "-DMERGESORT_SOURCE=${SOURCE}")
file(STRINGS "${WORK}/CMakeCache.txt" type REGEX "^CMAKE_BUILD_TYPE:")
if(NOT type STREQUAL "CMAKE_BUILD_TYPE:STRING=")
    message(FATAL_ERROR "mergesort set the parent's build type: ${type}")
endif()
quietly(${CMAKE_COMMAND} --build "${WORK}")
file(WRITE "${WORK}/typical" "3 5 1 4")
execute_process(COMMAND "${WORK}/mergesort/mergesort" INPUT_FILE "${WORK}/typical"
                OUTPUT_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out STREQUAL "n=a[0]=a[1]=a[2]=5 1 4 \n1 4 5 \n")
    message(FATAL_ERROR "the subproject's mergesort gave status ${status} and printed:\n${out}")
endif()
if(EXISTS "${WORK}/mergesort/tests")
    message(FATAL_ERROR "the subproject built its tests unasked")
endif()
quietly(${CMAKE_COMMAND} "${WORK}" -DMERGESORT_TESTS=ON)
if(NOT EXISTS "${WORK}/mergesort/tests/CTestTestfile.cmake")
    message(FATAL_ERROR "MERGESORT_TESTS=ON gives the subproject no tests")
endif()
message("built alone beside the parent's model, harness and fuzz; its tests on MERGESORT_TESTS=ON")

# Configures the cross build of SOURCE that the toolchain file TOOLCHAIN
# makes again in WORK, with the generator GENERATOR and its build tool
# MAKE_PROGRAM, but without its emulator (off by the variable that HINT,
# the toolchain's hint, says to unset), and fails unless configure says so
# in one line with no warning, the build gives no warning, and its one test
# fails, saying HINT.

# The tools' words in English, which the checks below read.
set(ENV{LC_ALL} C)
# A build of its own, not a part of the build tool's run that started the
# suite: make test passes its jobserver on in MAKEFLAGS.
unset(ENV{MAKEFLAGS})
unset(ENV{MFLAGS})
string(REGEX MATCH "-U([A-Z0-9_]+)" unset "${HINT}")
if(NOT unset)
    message(FATAL_ERROR "the harness failed, not the program: no -U<variable> in: ${HINT}")
endif()
set(off -D${CMAKE_MATCH_1}=OFF)

file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}" -G "${GENERATOR}"
                        "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
                        "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" ${off}
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
string(REGEX MATCHALL "no emulator" lines "${said}")
list(LENGTH lines lines)
string(TOLOWER "${said}" lower)
if(NOT status EQUAL 0 OR NOT lines EQUAL 1 OR lower MATCHES "warning")
    message(FATAL_ERROR "configuring with ${off} did not say so in one line:\n${said}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
string(TOLOWER "${said}" lower)
if(NOT status EQUAL 0 OR lower MATCHES "warning")
    message(FATAL_ERROR "building with ${off} failed or warned:\n${said}")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${WORK}" --no-tests=error
                        --output-on-failure
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
# CMake wraps the lines of its messages.
string(REGEX REPLACE "[ \n]+" " " flat "${said}")
string(REGEX REPLACE "[ \n]+" " " hint "${HINT}")
string(FIND "${flat}" "${hint}" at)
if(status EQUAL 0 OR at LESS 0)
    message(FATAL_ERROR "the tests with ${off} passed, or did not say:\n${HINT}\n${said}")
endif()
message("with ${off}: its one test fails, saying what to install")

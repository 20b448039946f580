# Runs the host-built whole-program tests in NATIVE against the cross-built
# program, each run of it through the emulator that MERGESORT_RUN_UNDER
# names, and says which tests were skipped and why: a test that cannot
# apply under an emulator skips itself, and that should show.

if(NOT DEFINED ENV{MERGESORT_RUN_UNDER})
    message(FATAL_ERROR "MERGESORT_RUN_UNDER names no emulator to run the "
                        "cross-built program under")
endif()
message("each run of the program under: $ENV{MERGESORT_RUN_UNDER}")

# Its output goes straight through, so a failing test's output shows.
execute_process(
    COMMAND ${CTEST} --test-dir ${NATIVE} --label-regex ^program$
            --output-on-failure --no-tests=error
    RESULT_VARIABLE status
)

# Google Test writes a skip as "<file>:<line>: Skipped", the lines of the
# reason, then "[  SKIPPED ] <test>".
set(log ${NATIVE}/Testing/Temporary/LastTest.log)
if(EXISTS ${log})
    file(READ ${log} log)
    set(reason "[^\n]*(\n[^[\n][^\n]*)*")
    string(REGEX MATCHALL ": Skipped\n${reason}\n\\[  SKIPPED \\] [^ \n]+" skips
                 "${log}")
    foreach(skip IN LISTS skips)
        string(REGEX REPLACE ": Skipped\n(${reason})\n\\[  SKIPPED \\] (.*)"
                             "skipped \\3: \\1" skip "${skip}")
        message("${skip}")
    endforeach()
endif()

if(NOT status STREQUAL "0")
    message(FATAL_ERROR "the whole-program tests failed under the emulator")
endif()

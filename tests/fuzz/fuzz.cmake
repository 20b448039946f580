# Runs FUZZER for a minute with the options CI uses, growing the corpus in
# WORK/corpus from the seeds in SEEDS, and fails when it finds an input
# that fails, showing each one byte by byte.

set(corpus ${WORK}/corpus)
set(artifacts ${WORK}/artifacts)
# Only this run's failing inputs are shown.
file(REMOVE_RECURSE ${artifacts})
file(MAKE_DIRECTORY ${corpus} ${artifacts})
execute_process(
    COMMAND ${FUZZER} -max_total_time=60 -max_len=512 -timeout=10
            -print_final_stats=1 -artifact_prefix=${artifacts}/ ${corpus}
            ${SEEDS}
    RESULT_VARIABLE status
)
if(NOT status STREQUAL "0")
    file(GLOB found ${artifacts}/*)
    foreach(input IN LISTS found)
        message("failing input ${input}:")
        execute_process(COMMAND od -c ${input})
    endforeach()
    message(FATAL_ERROR "the fuzz target failed (${status})")
endif()

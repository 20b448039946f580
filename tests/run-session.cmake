# Runs one session of the program (through EMULATOR, when given) with INPUT
# as its whole standard input, and fails unless it writes exactly what the
# session SESSION expects, with the line ends LINE_END names (crlf for
# Windows, lf), and exits 0.

if(LINE_END STREQUAL "crlf")
    set(eol "\r\n")
elseif(LINE_END STREQUAL "lf")
    set(eol "\n")
else()
    message(FATAL_ERROR "LINE_END is crlf or lf, not '${LINE_END}'")
endif()

set(prompts "n=")
foreach(i RANGE 19)
    string(APPEND prompts "a[${i}]=")
endforeach()

if(SESSION STREQUAL "Typical")
    set(want_out "n=a[0]=a[1]=a[2]=5 1 4 ${eol}1 4 5 ${eol}")
    set(want_err "")
elseif(SESSION STREQUAL "AboveTwenty")
    set(want_out "${prompts}21 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 ${eol}")
    string(APPEND want_out "2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 ${eol}")
    set(want_err "mergesort: the count is above 20; at most 20 values are read${eol}")
else()
    message(FATAL_ERROR "no session named ${SESSION}")
endif()

# Through files, byte for byte: execute_process would drop the \r of each
# \r\n from an OUTPUT_VARIABLE.
set(base "${CMAKE_CURRENT_BINARY_DIR}/session-${SESSION}")
file(WRITE "${base}.in" "${INPUT}")
set(ENV{WINEDEBUG} "-all")
execute_process(
    COMMAND ${EMULATOR} "${PROGRAM}"
    INPUT_FILE "${base}.in"
    OUTPUT_FILE "${base}.out"
    ERROR_FILE "${base}.err"
    RESULT_VARIABLE status
)
file(READ "${base}.out" out HEX)
file(READ "${base}.err" err HEX)
file(REMOVE "${base}.in" "${base}.out" "${base}.err")
string(HEX "${want_out}" want_out)
string(HEX "${want_err}" want_err)

if(NOT out STREQUAL want_out OR NOT err STREQUAL want_err OR
   NOT status STREQUAL "0")
    message(FATAL_ERROR "session ${SESSION}, in hex:\n"
                        "stdout: ${out}\n  want: ${want_out}\n"
                        "stderr: ${err}\n  want: ${want_err}\n"
                        "status: ${status}, want 0")
endif()

# Whole sessions of a cross-built mergesort, run through the emulator the
# toolchain names: wine for Windows, where a console program writes its
# line ends as \r\n, or qemu-user for Linux on another processor.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(line_end crlf)
    # The first run of wine may set itself up and talk about it; that
    # happens here, before the sessions whose every byte is checked.
    add_test(NAME Emulator.Ready
             COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c exit)
    set_tests_properties(
        Emulator.Ready PROPERTIES FIXTURES_SETUP emulator TIMEOUT ${backstop}
                                  ENVIRONMENT WINEDEBUG=-all
    )
else()
    set(line_end lf)
endif()

function(mergesort_add_session name input)
    add_test(
        NAME Session.${name}
        COMMAND
            ${CMAKE_COMMAND} "-DPROGRAM=$<TARGET_FILE:mergesort>"
            "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" "-DINPUT=${input}"
            -DSESSION=${name} -DLINE_END=${line_end} -P
            ${CMAKE_CURRENT_SOURCE_DIR}/run-session.cmake
    )
    set_tests_properties(
        Session.${name} PROPERTIES FIXTURES_REQUIRED emulator TIMEOUT ${backstop}
    )
endfunction()

mergesort_add_session(Typical "3 5 1 4")
mergesort_add_session(AboveTwenty "21 21 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1")

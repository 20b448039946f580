# The whole-program tests for a cross-built Linux mergesort. The harness
# needs the host's own kernel interfaces, so it is built for the host, as a
# project of its own with the host compiler, and started here with the
# cross-built program in place of its own, each run through the emulator.

include(ExternalProject)
set(native ${CMAKE_CURRENT_BINARY_DIR}/native)
ExternalProject_Add(
    native_tests
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${native}
    CMAKE_ARGS -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
               -DMERGESORT_TEST_PROGRAM=$<TARGET_FILE:mergesort>
    INSTALL_COMMAND ""
    # The tests' own sources change without this project knowing.
    BUILD_ALWAYS ON
)

# Every run of the program goes through the emulator. The inner ctest takes
# CTEST_PARALLEL_LEVEL from the environment and has the machine to itself;
# each of its tests has its own backstop, so this one is only the last.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " run_under)
add_test(
    NAME Emulated.ProgramTests
    COMMAND ${CMAKE_COMMAND} -DCTEST=${CMAKE_CTEST_COMMAND} -DNATIVE=${native}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/emulated-run.cmake
)
set_tests_properties(
    Emulated.ProgramTests
    PROPERTIES ENVIRONMENT "MERGESORT_RUN_UNDER=${run_under}" RUN_SERIAL ON
               TIMEOUT 600
)

# Checks of the build itself, label "build": the program's hardening (and
# its C++ library, with MERGESORT_LIBCXX), read from the program, its
# object and its compile command; mergesort as another project's
# subproject; and a cross build without its emulator. Each skips, saying
# why, only where it cannot look.

set(build_tests "")

if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    # The compile command as the build tool runs it, from the compile
    # database, which Makefile and Ninja generators write.
    set_property(TARGET mergesort PROPERTY EXPORT_COMPILE_COMMANDS ON)
    set(hardened
        ${CMAKE_COMMAND} "-DREADELF=${CMAKE_READELF}"
        "-DPROGRAM=$<TARGET_FILE:mergesort>" "-DOBJECT=$<TARGET_OBJECTS:mergesort>"
        "-DDATABASE=${CMAKE_BINARY_DIR}/compile_commands.json" "-DCONFIG=$<CONFIG>"
        "-DCXX=${CMAKE_CXX_COMPILER}" "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}"
        "-DPROCESSOR=${CMAKE_SYSTEM_PROCESSOR}" "-DSTATIC=${MERGESORT_STATIC}"
        "-DLIBCXX=${MERGESORT_LIBCXX}" "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
    )
    # Each test's files in a folder of its own, as ctest -j runs them side by side.
    set(work ${CMAKE_CURRENT_BINARY_DIR}/hardened/$<CONFIG>)
    add_test(NAME Build.Hardened
             COMMAND ${hardened} -DWORK=${work}/Hardened
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/hardened.cmake)
    list(APPEND build_tests Build.Hardened)

    # The check of the check: each row takes away what one part of it
    # looks for (PLANT, a regular expression, from readelf's answers and
    # the compile command) and must see it fail, saying what is missing.
    set(plants
        NotPositionIndependent "Type: *DYN" "is not position-independent"
        NoRelro "GNU_RELRO" "has no RELRO segment"
        NoBindNow "BIND_NOW" "is not linked with -z now"
        ExecutableStack "GNU_STACK" "has an executable stack"
        NoSeparateCode " R +0x" "no read-only segment apart from its code"
        NoStackProtector "-fstack-protector-strong" "compiled without -fstack-protector-strong"
        NoStackClash "-fstack-clash-protection" "compiled without -fstack-clash-protection"
    )
    # A Debug build is not fortified; under a multi-config generator the
    # row skips in Debug, as its plant then takes nothing away.
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
        list(APPEND plants
             NoFortify "-D_FORTIFY_SOURCE=[0-9]" "compiled without -D_FORTIFY_SOURCE=")
    endif()
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
        list(APPEND plants NoCet "IBT, SHSTK" "main.cpp's object lacks the x86 feature")
    endif()
    if(MERGESORT_LIBCXX)
        list(APPEND plants NotLibcxx "St3__1" "is not built against libc\\+\\+")
    endif()
    while(plants)
        list(POP_FRONT plants row plant said)
        add_test(NAME Build.HardeningCheckSees/${row}
                 COMMAND ${hardened} "-DPLANT=${plant}" -DWORK=${work}/${row}
                         -P ${CMAKE_CURRENT_SOURCE_DIR}/hardened.cmake)
        set_tests_properties(Build.HardeningCheckSees/${row}
                             PROPERTIES PASS_REGULAR_EXPRESSION "${said}")
        list(APPEND build_tests Build.HardeningCheckSees/${row})
    endwhile()
endif()

# The nested builds use this build's generator (a single-config one in
# place of Ninja Multi-Config, as the subproject's parent names no
# configuration) and build tool.
set(generator ${CMAKE_GENERATOR})
if(generator STREQUAL "Ninja Multi-Config")
    set(generator Ninja)
endif()
set(nested "-DGENERATOR=${generator}" "-DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}"
           "-DSOURCE=${PROJECT_SOURCE_DIR}")

if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME Build.AsSubproject
             COMMAND ${CMAKE_COMMAND} ${nested} "-DCXX=${CMAKE_CXX_COMPILER}"
                     "-DWORK=${CMAKE_CURRENT_BINARY_DIR}/as-subproject"
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/as-subproject.cmake)
    list(APPEND build_tests Build.AsSubproject)
elseif(CMAKE_CROSSCOMPILING_EMULATOR AND MERGESORT_EMULATOR_HINT)
    string(CONCAT hint ${MERGESORT_EMULATOR_HINT})
    add_test(NAME Build.CrossWithoutEmulator
             COMMAND ${CMAKE_COMMAND} ${nested} "-DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}"
                     "-DHINT=${hint}"
                     "-DWORK=${CMAKE_CURRENT_BINARY_DIR}/without-emulator"
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/without-emulator.cmake)
    list(APPEND build_tests Build.CrossWithoutEmulator)
endif()

if(build_tests)
    set_tests_properties(${build_tests} PROPERTIES LABELS build TIMEOUT ${backstop}
                         SKIP_REGULAR_EXPRESSION "cannot check here:")
endif()

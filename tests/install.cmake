# The install's cases, label "install", each run by install-case.sh, which
# says what it shows. Each installs into a folder of its own under TMPDIR;
# they share the build's installed_files.txt, so they take turns. A case
# that needs root skips when not run as root, saying why.
set(mergesort_install_cases
    FoldersAre0755UnderUmask000
    FoldersAre0755UnderUmask077
    RootInstallsUnderUmask0777
    AnotherUserIsRefusedUnderUmask0777
    UnreadableFolderKeepsItsMode
    FolderMadeMeanwhileKeepsItsMode
    AnotherUserRunsItAndManFindsThePage
    OddPathsLiveThenStaged
    OddPathsStagedThenLive
    StagedPrefixRoot
    RelativeDestdirListedAbsolute
    RefusesPrefixWithNewline
    RefusesDestdirWithNewline
    RefusesRelativePrefixFromFolderWithNewline
    RefusesRelativeDestdirFromFolderWithNewline
    RefusesNewlineInBinFolder
    RefusesNewlineInManFolder
    RefusesUnbuiltProgram
    RefusesPrefixWithBackslash
    RefusesPrefixWithDot
    RefusesPrefixThroughDotDot
    RefusesDestdirThroughDotDot
    RefusesPrefixOfHome
    RefusesDestdirOfHome
    RefusesDestdirOfAnotherHome
    FullDiskInTheProgram
    FullDiskInThePage
    FullDiskInTheList
    RefusesFolderInThePlace
    RefusesSymlinkToFolderInThePlace
    RefusesFifoInThePlace
    ReplacesSymlinkToFile
    ReplacesFileOfTheSameTime
)
foreach(case IN LISTS mergesort_install_cases)
    add_test(
        NAME Install.${case}
        COMMAND ${MERGESORT_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/install-case.sh ${case}
                ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} $<CONFIG> $<TARGET_FILE:mergesort>
                ${CMAKE_GENERATOR} ${CMAKE_CXX_COMPILER}
    )
    set_tests_properties(
        Install.${case} PROPERTIES
        LABELS install SKIP_RETURN_CODE 77 RESOURCE_LOCK mergesort_installed_files
        TIMEOUT ${backstop} ${run_under}
    )
endforeach()
# CMake's install blocks for good on a FIFO in a file's place: a row that
# has stopped refusing it hangs, and a shorter backstop ends it.
math(EXPR mergesort_fifo_timeout "120 * ${slower}")
set_tests_properties(
    Install.RefusesFifoInThePlace PROPERTIES TIMEOUT ${mergesort_fifo_timeout}
)

# The Debian package: the files laid out as Debian lays them out, and
# CPack's DEB settings. `cmake --workflow --preset package` makes
# build-package/mergesort_<version>_amd64.deb from them.

# A distribution's programs use its shared libraries, so that a fix to one
# reaches every program; lintian fails a static one.
if(MERGESORT_STATIC)
    message(FATAL_ERROR "The package links mergesort against the shared "
                        "libraries: configure it with -DMERGESORT_STATIC=OFF, "
                        "as the package preset does")
endif()

# The package's version is the project's, and its changelog must say so.
set(changelog ${PROJECT_SOURCE_DIR}/pkg/changelog)
file(STRINGS ${changelog} latest LIMIT_COUNT 1)
string(REGEX MATCH "^mergesort \\(([^)]*)\\) " latest "${latest}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "pkg/changelog's latest entry is for version "
                        "'${CMAKE_MATCH_1}', the project's is ${PROJECT_VERSION}")
endif()

# Debian ships manual pages and changelogs gzipped at the highest level,
# and without the name and time gzip would store, so that the same sources
# give the same bytes.
find_program(MERGESORT_GZIP gzip REQUIRED)
set(staged ${PROJECT_BINARY_DIR}/pkg)
set(gzipped)
foreach(source ${PROJECT_BINARY_DIR}/mergesort.1 ${changelog})
    cmake_path(GET source FILENAME name)
    add_custom_command(
        OUTPUT ${staged}/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${staged}/${name}
        COMMAND ${MERGESORT_GZIP} -9nf ${staged}/${name}
        DEPENDS ${source}
        COMMENT "Compressing ${name}"
        VERBATIM
    )
    list(APPEND gzipped ${staged}/${name}.gz)
endforeach()
add_custom_target(mergesort_package_files ALL DEPENDS ${gzipped})

# The program is stripped of its symbols, and of the compiler's notes that
# no one reads, as Debian strips every program it ships.
set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
set(installed "${installed}/$<TARGET_FILE_NAME:mergesort>")
install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment \
--remove-section=.note \"${installed}\" COMMAND_ERROR_IS_FATAL ANY)"
)
install(FILES ${staged}/mergesort.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/pkg/copyright ${staged}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR}
)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mergesort)
# A version with no Debian revision: the package is native, as its
# changelog.gz (not changelog.Debian.gz) says.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "The mergesort authors <mergesort@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "read up to 20 integers, merge-sort them and print them"
)
# Debian wraps no description: each line is one line of the control field.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "mergesort asks on standard output for a count and then for each value,"
    "and reads the answers from standard input. It prints the list as"
    "entered on one line, sorts it into ascending order with a recursive"
    "top-down merge sort, and prints the sorted list on a second line."
    "It takes no arguments and works the same at a terminal and with input"
    "from a file or a pipe."
)
# dpkg-shlibdeps reads the libraries the binary needs and the versions of
# them it needs into Depends. CPack finds the binaries with file, and
# without either tool would make a package that depends on nothing.
find_program(MERGESORT_SHLIBDEPS dpkg-shlibdeps)
find_program(MERGESORT_FILE file)
if(NOT MERGESORT_SHLIBDEPS OR NOT MERGESORT_FILE)
    message(FATAL_ERROR "The package's dependencies are found with "
                        "dpkg-shlibdeps and file (apt-get install dpkg-dev file)")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

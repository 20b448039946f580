# The Debian package: the files laid out as Debian lays them out, and
# CPack's DEB settings. `cmake --workflow --preset package` makes
# build-package/mergesort_<version>_<architecture>.deb from them.

# cpack runs this file again once its DEB generator has made the package.
# That generator stores its ar members with the modes the umask gave the
# files it wrote, so the package is packed again with dpkg-deb, as Debian's
# own tools pack theirs, from the files and control information CPack
# staged. dpkg-deb gives the members fixed modes and root as every owner.
# Every date is SOURCE_DATE_EPOCH, the files' too, so that the bytes do not
# depend on when the sources were checked out; when nothing sets it, the
# time of the changelog's latest entry, as Debian's tools take it.
if(DEFINED CPACK_PACKAGE_FILES)
    if(NOT CPACK_GENERATOR STREQUAL "DEB") # cpack -G of another kind
        return()
    endif()
    set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    set(dir_mode ${mode} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
    set(root ${CPACK_TOPLEVEL_DIRECTORY}/dpkg-deb)
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root}/DEBIAN)
    file(CHMOD ${root} ${root}/DEBIAN PERMISSIONS ${dir_mode})
    # Every file the package holds is under /usr, given its mode by the
    # install; cpack made /usr itself, with the umask's.
    file(COPY ${CPACK_TEMPORARY_DIRECTORY}/usr DESTINATION ${root}
         DIRECTORY_PERMISSIONS ${dir_mode}
    )
    file(COPY ${CPACK_TEMPORARY_DIRECTORY}/control
              ${CPACK_TEMPORARY_DIRECTORY}/md5sums
         DESTINATION ${root}/DEBIAN FILE_PERMISSIONS ${mode}
    )
    if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
        set(ENV{SOURCE_DATE_EPOCH} ${CPACK_MERGESORT_CHANGELOG_TIME})
    endif()
    execute_process(
        COMMAND find ${root} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
        COMMAND_ERROR_IS_FATAL ANY
    )
    # Compressed with gzip, as CPack's generator compresses.
    execute_process(
        COMMAND ${CPACK_MERGESORT_DPKG_DEB} --root-owner-group -Zgzip
                --build ${root} ${CPACK_PACKAGE_FILES}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY
    )
    return()
endif()

# Debian's own tools read the changelog, work out the dependencies and pack
# the package. dpkg-shlibdeps puts the libraries the binary needs, and the
# versions of them it needs, into Depends; CPack finds the binaries to give
# it with file, and without either tool would make a package that depends on
# nothing.
find_program(MERGESORT_DPKG_PARSECHANGELOG dpkg-parsechangelog)
find_program(MERGESORT_SHLIBDEPS dpkg-shlibdeps)
find_program(MERGESORT_DPKG_DEB dpkg-deb)
find_program(MERGESORT_FILE file)
if(NOT MERGESORT_DPKG_PARSECHANGELOG OR NOT MERGESORT_SHLIBDEPS
   OR NOT MERGESORT_DPKG_DEB OR NOT MERGESORT_FILE)
    message(FATAL_ERROR "The package is made with dpkg-parsechangelog, "
                        "dpkg-shlibdeps, dpkg-deb and file "
                        "(apt-get install dpkg-dev file)")
endif()

# The package's version is the project's, and its changelog must say so.
set(changelog ${PROJECT_SOURCE_DIR}/pkg/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
foreach(field Version Timestamp)
    execute_process(
        COMMAND ${MERGESORT_DPKG_PARSECHANGELOG} -l ${changelog} -S ${field}
        OUTPUT_VARIABLE latest_${field} OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY
    )
endforeach()
if(NOT latest_Version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "pkg/changelog's latest entry is for version "
                        "'${latest_Version}', the project's is ${PROJECT_VERSION}")
endif()
set(CPACK_MERGESORT_CHANGELOG_TIME ${latest_Timestamp})
set(CPACK_MERGESORT_DPKG_DEB ${MERGESORT_DPKG_DEB})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_FILE})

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
mergesort_install_dir(${CMAKE_INSTALL_DOCDIR})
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
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

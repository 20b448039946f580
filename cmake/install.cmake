include(GNUInstallDirs)
# The manual page's header names the version project() gives.
configure_file(doc/mergesort.1.in mergesort.1 @ONLY)

# Each install lists the files it writes in installed_files.txt here, one
# absolute path a line, staged ones under their DESTDIR: CMake's own
# manifest leaves DESTDIR out, splits a path at each ';' and is written only
# when the install succeeds. Nothing is written until each file's place is
# found on the real folders, and is one that a line can list (no newline)
# and a file can take. Then, file by file: each missing folder is made and
# given 0755 at once, whatever the umask, so that every user can run the
# program and read its page, and no folder that was there changes; what is
# in the place is removed, so that the file is this build's even where
# CMake would keep one with the same time stamp; and the path is listed
# before the file is written, so that a failed install lists one it left in
# part too, after the entries of the list before it whose files are still
# there. One that succeeds lists its own files alone.
#
# Values go into the install script as quoted arguments, so that any
# character in them passes.
function(mergesort_quote var text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "$" "\\$" text "${text}")
    set(${var} "\"${text}\"" PARENT_SCOPE)
endfunction()
install(CODE [[
    # DESTDIR as file(INSTALL) stages under it: its slashes forward, and a
    # leading ~ the home folder. CMake looks ~user up, which a script cannot.
    string(REPLACE "\\" "/" mergesort_destdir "$ENV{DESTDIR}")
    if(mergesort_destdir MATCHES "^~[^/]")
        message(FATAL_ERROR "mergesort: DESTDIR=${mergesort_destdir} starts with "
                            "~user: give the folder's path; nothing was installed")
    elseif(mergesort_destdir MATCHES "^~" AND DEFINED ENV{HOME})
        string(REGEX REPLACE "^~" "$ENV{HOME}" mergesort_destdir "${mergesort_destdir}")
    endif()

    # Sets mergesort_place to the path file(INSTALL) writes `source` to, for
    # install()'s `dest`, in the real folder that the kernel finds once the
    # missing ones are made; refuses what cannot be listed or installed.
    function(mergesort_place dest source)
        if(NOT IS_ABSOLUTE "${dest}")
            set(dest "${CMAKE_INSTALL_PREFIX}/${dest}")
        endif()
        # file(INSTALL) makes the folders of a path with a backslash as if it
        # were a slash, then looks for the path as given, and fails.
        if(CMAKE_HOST_WIN32)
            string(REPLACE "\\" "/" dest "${dest}")
        elseif(dest MATCHES "\\\\")
            message(FATAL_ERROR "mergesort: the install path ${dest} holds a backslash, "
                                "which file(INSTALL) cannot install to; nothing was installed")
        endif()
        # file(INSTALL) makes a ~ folder and then fails, and refuses a
        # network path under DESTDIR, which takes a drive's place; it takes
        # a relative folder where the install runs.
        if(dest MATCHES "^~" OR (dest MATCHES "^//" AND NOT mergesort_destdir STREQUAL ""))
            message(FATAL_ERROR "mergesort: file(INSTALL) cannot install to ${dest} "
                                "with DESTDIR=${mergesort_destdir}; nothing was installed")
        endif()
        cmake_path(ABSOLUTE_PATH dest)
        if(NOT mergesort_destdir STREQUAL "")
            string(REGEX REPLACE "^[A-Za-z]:" "" dest "${dest}")
            set(dest "${mergesort_destdir}${dest}")
            cmake_path(ABSOLUTE_PATH dest)
        endif()
        set(mergesort_folder "${dest}" PARENT_SCOPE)
        # The folders that are there are resolved, symlinks and all, and the
        # rest, which the install makes, read as text; a second pass resolves
        # where a `..` past a folder to be made leads back to.
        foreach(pass 1 2)
            set(there "${dest}")
            while(NOT EXISTS "${there}" AND NOT IS_DIRECTORY "${there}"
                  AND NOT IS_SYMLINK "${there}" AND NOT there STREQUAL "")
                cmake_path(GET there PARENT_PATH there)
            endwhile()
            if(NOT IS_DIRECTORY "${there}")
                message(FATAL_ERROR "mergesort: ${there}, on the way to ${dest}, is not "
                                    "a folder; nothing was installed")
            endif()
            file(RELATIVE_PATH rest "${there}" "${dest}")
            file(REAL_PATH "${there}" dest)
            if(NOT rest STREQUAL "")
                cmake_path(APPEND dest "${rest}")
            endif()
        endforeach()
        cmake_path(GET source FILENAME name)
        cmake_path(APPEND dest "${name}" OUTPUT_VARIABLE place)
        if(place MATCHES "\n")
            message(FATAL_ERROR "mergesort: the install path ${place} holds a newline, "
                                "which installed_files.txt cannot list; nothing was installed")
        endif()
        # A symlink in the place is replaced; file(INSTALL) would write into
        # a folder and hang on a FIFO.
        set(other 0)
        if(EXISTS "${place}" AND CMAKE_HOST_UNIX)
            execute_process(COMMAND test -f "${place}" RESULT_VARIABLE other)
        endif()
        if(IS_DIRECTORY "${place}" OR NOT other EQUAL 0)
            message(FATAL_ERROR "mergesort: ${place} is there and is not a file; "
                                "nothing was installed")
        elseif(NOT EXISTS "${source}")
            message(FATAL_ERROR "mergesort: ${source} is not built; nothing was installed")
        endif()
        set(mergesort_place "${place}" PARENT_SCOPE)
    endfunction()

    # The entries of the list before that name files still there, which stay
    # until this install succeeds.
    function(mergesort_start)
        set(kept "")
        if(EXISTS "${mergesort_list}")
            file(READ "${mergesort_list}" old)
            while(old MATCHES "^([^\n]*)\n(.*)$")
                set(old "${CMAKE_MATCH_2}")
                if(EXISTS "${CMAKE_MATCH_1}" AND NOT IS_DIRECTORY "${CMAKE_MATCH_1}")
                    string(APPEND kept "${CMAKE_MATCH_1}\n")
                endif()
            endwhile()
        endif()
        # Written anew, so that a umask that leaves a new file unreadable to
        # its owner (0777) is refused here: that user could not read the list
        # back, nor CMake write its manifest again. Root reads it all.
        file(WRITE "${mergesort_list}.new" "${kept}")
        if(NOT EXISTS "${mergesort_list}.new")
            file(REMOVE "${mergesort_list}.new")
            message(FATAL_ERROR "mergesort: the umask leaves the files an install writes "
                                "unreadable to their owner; nothing was installed")
        endif()
        file(RENAME "${mergesort_list}.new" "${mergesort_list}")
        set(mergesort_kept "\n${kept}" PARENT_SCOPE)
    endfunction()

    # Makes the folders on the way to `dir` that are missing as file(INSTALL)
    # would, one at a time, each 0755 at once: D/new/.. is D once D/new is
    # made, and D is left as it is. EXISTS takes a folder its user cannot
    # read for a missing one; IS_DIRECTORY does not.
    function(mergesort_folders dir)
        if(NOT IS_DIRECTORY "${dir}")
            cmake_path(GET dir PARENT_PATH parent)
            mergesort_folders("${parent}")
        endif()
        if(NOT IS_DIRECTORY "${dir}")
            file(MAKE_DIRECTORY "${dir}")
            file(CHMOD "${dir}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                 GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endif()
    endfunction()

    # Makes room for a file and lists it, just before file(INSTALL) writes
    # it. A file made and removed again shows that the folder takes one.
    function(mergesort_write dest source)
        mergesort_place("${dest}" "${source}")
        mergesort_folders("${mergesort_folder}")
        file(REMOVE "${mergesort_place}")
        file(TOUCH "${mergesort_place}")
        file(REMOVE "${mergesort_place}")
        string(FIND "${mergesort_kept}" "\n${mergesort_place}\n" at)
        if(at EQUAL -1)
            file(APPEND "${mergesort_list}" "${mergesort_place}\n")
        endif()
        set(mergesort_place "${mergesort_place}" PARENT_SCOPE)
        set(mergesort_new "${mergesort_new}${mergesort_place}\n" PARENT_SCOPE)
    endfunction()

    # Fails where CMake put the file elsewhere than it was listed.
    function(mergesort_written)
        if(NOT EXISTS "${mergesort_place}")
            message(FATAL_ERROR "mergesort: CMake did not install ${mergesort_place}, "
                                "as listed, but: ${CMAKE_INSTALL_MANIFEST_FILES}")
        endif()
    endfunction()
]])
# Each file's install folder and source, for the functions above.
mergesort_quote(mergesort_list "${PROJECT_BINARY_DIR}/installed_files.txt")
mergesort_quote(mergesort_bin "${CMAKE_INSTALL_BINDIR}")
string(APPEND mergesort_bin " [==[$<TARGET_FILE:mergesort>]==]")
mergesort_quote(mergesort_man "${CMAKE_INSTALL_MANDIR}/man1")
mergesort_quote(mergesort_page "${PROJECT_BINARY_DIR}/mergesort.1")
string(APPEND mergesort_man " ${mergesort_page}")
install(CODE "set(mergesort_list ${mergesort_list})
    mergesort_place(${mergesort_bin})
    mergesort_place(${mergesort_man})
    mergesort_start()
    mergesort_write(${mergesort_bin})"
)
install(TARGETS mergesort DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "mergesort_written()\nmergesort_write(${mergesort_man})")
install(FILES ${PROJECT_BINARY_DIR}/mergesort.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(CODE [[
    mergesort_written()
    file(WRITE "${mergesort_list}" "${mergesort_new}")
]])

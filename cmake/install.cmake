include(GNUInstallDirs)
# The manual page's header names the version project() gives.
configure_file(doc/mergesort.1.in mergesort.1 @ONLY)

# Each install lists the files it writes in installed_files.txt beside its
# script, one absolute path a line, staged ones under DESTDIR: CMake's own
# list leaves DESTDIR out, splits a path at each ';' and is written only when
# the install succeeds. A place is its path as given, no folder resolved: a
# path that would need it, or that a line or CMake cannot take, is refused.
install(CODE [[
    set(mergesort_list "${CMAKE_CURRENT_LIST_DIR}/installed_files.txt")
    # Sets `var` to where install()'s `dest` puts the file `name`, as
    # file(INSTALL) does: a relative path where the install runs, under
    # DESTDIR less a drive. file(INSTALL) would write into a folder, and
    # hang on a FIFO.
    function(mergesort_place var dest name)
        cmake_path(APPEND dest "${name}" OUTPUT_VARIABLE place)
        if(NOT IS_ABSOLUTE "${dest}")
            set(place "${CMAKE_INSTALL_PREFIX}/${place}")
        endif()
        cmake_path(ABSOLUTE_PATH place)
        set(destdir "$ENV{DESTDIR}")
        if(NOT destdir STREQUAL "")
            string(REGEX REPLACE "^[A-Za-z]:" "" place "${place}")
            cmake_path(ABSOLUTE_PATH destdir)
            set(place "${destdir}${place}")
        endif()
        execute_process(COMMAND test ! -e "${place}" -o -f "${place}" RESULT_VARIABLE file)
        if(place MATCHES "\n|(^|[/\\])\\.\\.?([/\\]|$)" OR (CMAKE_HOST_UNIX AND place MATCHES
           "\\\\") OR "$ENV{DESTDIR}\n${CMAKE_INSTALL_PREFIX}" MATCHES "(^|\n)~")
            message(FATAL_ERROR "mergesort: ${place} has a newline, a backslash or a . or .. "
                    "part, or DESTDIR or the prefix a leading ~; nothing was installed")
        elseif(IS_DIRECTORY "${place}" OR (CMAKE_HOST_UNIX AND NOT file EQUAL 0))
            message(FATAL_ERROR "mergesort: ${place} is there and is not a file; "
                                "nothing was installed")
        endif()
        set(${var} "${place}" PARENT_SCOPE)
    endfunction()
    # Makes `text` the list, read back as CMake does not report a short write,
    # or fails with `why`, the list before kept. Under a umask that leaves a
    # new file unreadable to its owner, only root reads it.
    function(mergesort_list text why)
        file(WRITE "${mergesort_list}.new" "${text}")
        set(back "")
        if(EXISTS "${mergesort_list}.new")
            file(READ "${mergesort_list}.new" back)
        endif()
        if(NOT back STREQUAL text)
            file(REMOVE "${mergesort_list}.new")
            message(FATAL_ERROR "mergesort: ${mergesort_list} could not be written and read "
                                "back (a full disk, or the umask); ${why}")
        endif()
        file(RENAME "${mergesort_list}.new" "${mergesort_list}")
    endfunction()
    # Makes the missing folders above `path` 0755 whatever the umask; one
    # that another process makes first keeps its mode, as mkdir then fails.
    function(mergesort_folders path)
        cmake_path(GET path PARENT_PATH dir)
        if(CMAKE_HOST_UNIX AND NOT IS_DIRECTORY "${dir}")
            mergesort_folders("${dir}")
            execute_process(COMMAND mkdir -m 0755 -- "${dir}" ERROR_QUIET)
        endif()
    endfunction()
    # Lists `place` after the entries whose files are still there, which
    # stay until an install succeeds, then makes room for it: CMake would
    # keep a file of the same time there, or write through a symlink.
    function(mergesort_write place why)
        set(old "")
        if(EXISTS "${mergesort_list}")
            file(READ "${mergesort_list}" old)
        endif()
        set(text "")
        while(old MATCHES "^([^\n]*)\n(.*)$")
            set(old "${CMAKE_MATCH_2}")
            if(EXISTS "${CMAKE_MATCH_1}" AND NOT IS_DIRECTORY "${CMAKE_MATCH_1}"
               AND NOT CMAKE_MATCH_1 STREQUAL place)
                string(APPEND text "${CMAKE_MATCH_1}\n")
            endif()
        endwhile()
        mergesort_list("${text}${place}\n" "${why}")
        file(REMOVE "${place}")
        mergesort_folders("${place}")
    endfunction()
]])
# A bracket argument, whose first newline is dropped, takes any folder.
install(CODE "
    mergesort_place(mergesort_bin [==[\n${CMAKE_INSTALL_BINDIR}]==] $<TARGET_FILE_NAME:mergesort>)
    mergesort_place(mergesort_man [==[\n${CMAKE_INSTALL_MANDIR}/man1]==] mergesort.1)
    mergesort_write(\"\${mergesort_bin}\" \"nothing was installed\")")
install(TARGETS mergesort DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE [[mergesort_write("${mergesort_man}" "so only ${mergesort_bin} was installed")]])
install(FILES ${PROJECT_BINARY_DIR}/mergesort.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(CODE [[mergesort_list("${mergesort_bin}\n${mergesort_man}\n" "though both were")]])

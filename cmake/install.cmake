include(GNUInstallDirs)
# The manual page's header names the version project() gives.
configure_file(doc/mergesort.1.in mergesort.1 @ONLY)

# Each install lists the files it writes in installed_files.txt beside its script, one absolute
# path a line, staged ones under DESTDIR, each before it is written: CMake's own list leaves
# DESTDIR out, splits at ';' and waits for success. A place is its path as given: one that needs
# a folder resolved, a line cannot list or CMake cannot install to (a FIFO hangs it) is refused.
install(CODE [[set(mergesort_list "${CMAKE_CURRENT_LIST_DIR}/installed_files.txt")
    # Sets `var` to where install()'s `dest` puts `name`, as file(INSTALL) does.
    function(mergesort_place var dest name)
        cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY "${dest}" OUTPUT_VARIABLE place)
        cmake_path(ABSOLUTE_PATH place BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}/")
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
            message(FATAL_ERROR "mergesort: ${place} has a newline, a backslash or a \".\" or "
                    "\"..\" part, or DESTDIR or the prefix a leading ~; nothing was installed")
        elseif(IS_DIRECTORY "${place}" OR (CMAKE_HOST_UNIX AND NOT file EQUAL 0))
            message(FATAL_ERROR "mergesort: ${place} is not a file; nothing was installed")
        endif()
        set(${var} "${place}" PARENT_SCOPE)
    endfunction()
    # Makes `text` the list, read back as CMake does not report a short write (and only root
    # reads what the umask hides from its owner), or fails saying `why`, the list before kept.
    function(mergesort_list text why)
        file(WRITE "${mergesort_list}.new" "${text}")
        if(EXISTS "${mergesort_list}.new")
            file(READ "${mergesort_list}.new" back)
        endif()
        if(NOT EXISTS "${mergesort_list}.new" OR NOT back STREQUAL text)
            file(REMOVE "${mergesort_list}.new")
            message(FATAL_ERROR "mergesort: ${mergesort_list} could not be written and read "
                                "back (a full disk, or the umask); ${why}")
        endif()
        file(RENAME "${mergesort_list}.new" "${mergesort_list}")
    endfunction()
    # Makes the folders missing above `path`, 0755 under any umask; mkdir fails on one made first.
    function(mergesort_folders path)
        cmake_path(GET path PARENT_PATH dir)
        if(CMAKE_HOST_UNIX AND NOT IS_DIRECTORY "${dir}")
            mergesort_folders("${dir}")
            execute_process(COMMAND mkdir -m 0755 -- "${dir}" ERROR_QUIET)
        endif()
    endfunction()
    # Lists `place` after the files listed before that are still there, then removes it, as
    # CMake would keep a file of the same time or write through a symlink.
    function(mergesort_write place why)
        set(old "")
        if(EXISTS "${mergesort_list}")
            file(READ "${mergesort_list}" old)
        endif()
        set(text "")
        while(old MATCHES "^([^\n]*)\n(.*)$")
            set(old "${CMAKE_MATCH_2}")
            if(EXISTS "${CMAKE_MATCH_1}" AND NOT CMAKE_MATCH_1 STREQUAL place)
                string(APPEND text "${CMAKE_MATCH_1}\n")
            endif()
        endwhile()
        mergesort_list("${text}${place}\n" "${why}")
        file(REMOVE "${place}")
        mergesort_folders("${place}")
    endfunction()
]])
# Bracket arguments, whose first newline is dropped, take any folder that holds no ]==]. An
# unbuilt program is refused too, before the install removes what is in its place.
install(CODE "
    mergesort_place(mergesort_bin [==[\n${CMAKE_INSTALL_BINDIR}]==] $<TARGET_FILE_NAME:mergesort>)
    mergesort_place(mergesort_man [==[\n${CMAKE_INSTALL_MANDIR}/man1]==] mergesort.1)
    if(NOT EXISTS [==[$<TARGET_FILE:mergesort>]==])
        message(FATAL_ERROR \"mergesort: $<TARGET_FILE:mergesort> is not built; \"
                \"nothing was installed\")
    endif()
    mergesort_write(\"\${mergesort_bin}\" \"nothing was installed\")")
install(TARGETS mergesort DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE [[mergesort_write("${mergesort_man}" "so only ${mergesort_bin} was installed")]])
install(FILES ${PROJECT_BINARY_DIR}/mergesort.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(CODE [[mergesort_list("${mergesort_bin}\n${mergesort_man}\n" "though both were")]])

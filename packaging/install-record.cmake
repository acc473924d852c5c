# Part of the install (see CMakeLists.txt here): keeps, in the build folder, the record of what an
# install put on the system, which the uninstall target reads.
#   begin: before any file is installed, refuses to go on where one of the files it would write
#          (ORLAVANE_INSTALL_FILES, relative to the prefix) belongs to a Debian package: the package's
#          file would be changed behind dpkg's back, and the uninstall would then leave the changed
#          file behind. Then notes the directories that the install is going to create
#          (ORLAVANE_INSTALL_DIRECTORIES, relative to the prefix), so that uninstall can take back
#          those and only those;
#   end:   after the last file, adds this install's files and new directories to the record
#          ORLAVANE_INSTALL_RECORD, one "file PATH" or "directory PATH" a line.
# A staged install (DESTDIR set, as cpack always sets it) puts nothing on this system and leaves the
# record as it was.

if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
endif()

if(ORLAVANE_RECORD_STEP STREQUAL "begin")
    include("${CMAKE_CURRENT_LIST_DIR}/package-owner.cmake")
    set(owned "")
    set(packages "")
    foreach(file IN LISTS ORLAVANE_INSTALL_FILES)
        set(path "${CMAKE_INSTALL_PREFIX}/${file}")
        cmake_path(NORMAL_PATH path)
        if(NOT EXISTS "${path}" AND NOT IS_SYMLINK "${path}")
            continue()
        endif()
        orlavane_package_owner("${path}" owner)
        if(owner)
            string(APPEND owned "\n  ${path} (package ${owner})")
            list(APPEND packages "${owner}")
        endif()
    endforeach()
    if(packages)
        list(REMOVE_DUPLICATES packages)
        list(JOIN packages " " package_list)
        message(FATAL_ERROR
            "Not installed: these files belong to a Debian package, and installing would change them "
            "behind the package manager's back:${owned}\n"
            "Remove the package first, as root (or with sudo): apt remove ${package_list}\n"
            "or install somewhere else, such as the default prefix: cmake --install BUILD --prefix /usr/local")
    endif()

    set(orlavane_new_directories)
    foreach(directory IN LISTS ORLAVANE_INSTALL_DIRECTORIES)
        if(IS_ABSOLUTE "${directory}")
            set(path "${directory}")
        else()
            set(path "${CMAKE_INSTALL_PREFIX}/${directory}")
        endif()
        cmake_path(NORMAL_PATH path)
        string(REGEX REPLACE "(.)/+$" "\\1" path "${path}")
        while(NOT EXISTS "${path}")
            list(APPEND orlavane_new_directories "${path}")
            cmake_path(GET path PARENT_PATH parent)
            if(parent STREQUAL path)
                break()
            endif()
            set(path "${parent}")
        endwhile()
    endforeach()
    list(REMOVE_DUPLICATES orlavane_new_directories)
    return()
endif()

set(files)
set(directories)
if(EXISTS "${ORLAVANE_INSTALL_RECORD}")
    file(STRINGS "${ORLAVANE_INSTALL_RECORD}" lines)
    foreach(line IN LISTS lines)
        if(line MATCHES "^file (.+)$")
            list(APPEND files "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^directory (.+)$")
            list(APPEND directories "${CMAKE_MATCH_1}")
        endif()
    endforeach()
endif()
# The files the begin step looked at must be the files installed; one that is not was never checked
# against the packages' files.
foreach(path IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    set(checked FALSE)
    foreach(file IN LISTS ORLAVANE_INSTALL_FILES)
        set(expected "${CMAKE_INSTALL_PREFIX}/${file}")
        cmake_path(NORMAL_PATH expected)
        if(path STREQUAL expected)
            set(checked TRUE)
            break()
        endif()
    endforeach()
    if(NOT checked)
        message(WARNING "Installed without looking whether a package owns it (add it to install_files): ${path}")
    endif()
endforeach()
list(APPEND files ${CMAKE_INSTALL_MANIFEST_FILES})
list(APPEND directories ${orlavane_new_directories})
list(REMOVE_DUPLICATES files)
list(REMOVE_DUPLICATES directories)

set(text "")
foreach(path IN LISTS files)
    string(APPEND text "file ${path}\n")
endforeach()
foreach(path IN LISTS directories)
    string(APPEND text "directory ${path}\n")
endforeach()
# A record that another user's install left (root's, say) may not be writable; the files are in place
# all the same, so that is worth a warning, not a failed install.
execute_process(COMMAND "${CMAKE_COMMAND}" -E touch "${ORLAVANE_INSTALL_RECORD}"
                RESULT_VARIABLE unwritable OUTPUT_QUIET ERROR_QUIET)
if(unwritable)
    message(WARNING "Cannot write ${ORLAVANE_INSTALL_RECORD}: the uninstall target will not know of this install")
    return()
endif()
file(WRITE "${ORLAVANE_INSTALL_RECORD}" "${text}")
message(STATUS "Recorded for uninstall: ${ORLAVANE_INSTALL_RECORD}")

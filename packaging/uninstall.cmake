# Takes back what installs from this build folder put on the system, as their record says (see
# install-record.cmake), and nothing else:
#   cmake -DRECORD=<build>/packaging/install-record.txt -P uninstall.cmake
# which the uninstall target runs (-DORLAVANE_DPKG_QUERY=<command> asks another command than
# dpkg-query who owns a file). A recorded file that a Debian package now owns (the same paths
# installed since by apt) is left to the package manager. Directories the installs created are
# removed once empty; directories that were there before stay.

if(NOT RECORD)
    message(FATAL_ERROR "usage: cmake -DRECORD=<install record> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
if(NOT EXISTS "${RECORD}")
    message(STATUS "Nothing to uninstall: no install from this build folder is recorded (${RECORD})")
    return()
endif()

file(STRINGS "${RECORD}" lines)
set(files)
set(directories)
foreach(line IN LISTS lines)
    if(line MATCHES "^file (/.+)$")
        list(APPEND files "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^directory (/.+)$")
        list(APPEND directories "${CMAKE_MATCH_1}")
    endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/package-owner.cmake")
set(kept 0)
foreach(path IN LISTS files)
    if(NOT EXISTS "${path}" AND NOT IS_SYMLINK "${path}")
        message(STATUS "Already gone: ${path}")
        continue()
    endif()
    orlavane_package_owner("${path}" owner)
    if(owner)
        message(STATUS "Left alone: ${path} belongs to the package ${owner} (apt remove ${owner})")
        math(EXPR kept "${kept} + 1")
        continue()
    endif()
    file(REMOVE "${path}")
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
        message(FATAL_ERROR "Could not remove ${path} (run as the user who installed it)")
    endif()
    message(STATUS "Removed: ${path}")
endforeach()

# Deepest first, so that a directory's own new subdirectories have gone before it is looked at.
set(by_depth)
foreach(path IN LISTS directories)
    string(REGEX REPLACE "[^/]" "" slashes "${path}")
    string(LENGTH "${slashes}" depth)
    math(EXPR key "1000 + ${depth}")
    list(APPEND by_depth "${key}|${path}")
endforeach()
list(SORT by_depth ORDER DESCENDING)
foreach(entry IN LISTS by_depth)
    string(REGEX REPLACE "^[0-9]+\\|" "" path "${entry}")
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        file(GLOB children LIST_DIRECTORIES true "${path}/*" "${path}/.*")
        # The desktop's indexes of a directory that held only this program's files index nothing now;
        # their tools (update-desktop-database, gtk-update-icon-cache) run from package triggers,
        # also on directories an install from source created.
        set(caches "${path}/mimeinfo.cache" "${path}/icon-theme.cache")
        list(REMOVE_ITEM children ${caches})
        if(NOT children)
            file(REMOVE ${caches})
        endif()
        if(children)
            message(STATUS "Kept, not empty: ${path}")
        else()
            file(REMOVE_RECURSE "${path}")
            message(STATUS "Removed: ${path}/")
        endif()
    endif()
endforeach()

file(REMOVE "${RECORD}")

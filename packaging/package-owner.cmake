# The Debian package that owns a file, as dpkg's database says: shared by the install, which refuses
# to overwrite such a file, and by the uninstall, which leaves such a file alone.
#
#   orlavane_package_owner(PATH OUT_VAR)
#
# sets OUT_VAR to the owning package's name, or to "" where no package owns PATH or there is no dpkg.
# A path reached through a symbolic link (/bin is /usr/bin on a merged-/usr system) is asked for by
# its real path too, which is the one dpkg knows. The query is ORLAVANE_DPKG_QUERY where that is set
# (a test stands in for dpkg that way), dpkg-query otherwise.

function(orlavane_package_owner path out_var)
    if(NOT ORLAVANE_DPKG_QUERY)
        find_program(ORLAVANE_DPKG_QUERY dpkg-query)
    endif()
    set(owner "")
    if(ORLAVANE_DPKG_QUERY)
        set(candidates "${path}")
        get_filename_component(real "${path}" REALPATH)
        if(NOT real STREQUAL path)
            list(APPEND candidates "${real}")
        endif()
        foreach(candidate IN LISTS candidates)
            execute_process(COMMAND "${ORLAVANE_DPKG_QUERY}" --search "${candidate}"
                            RESULT_VARIABLE status OUTPUT_VARIABLE owners ERROR_QUIET)
            # "package: path", or "one, other: path" for a file that several packages share.
            if(status EQUAL 0 AND owners MATCHES "^([^:, \n]+)")
                set(owner "${CMAKE_MATCH_1}")
                break()
            endif()
        endforeach()
    endif()
    set(${out_var} "${owner}" PARENT_SCOPE)
endfunction()

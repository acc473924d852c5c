# The hardening Debian builds its packages with (dpkg-buildflags): checked libc calls, a stack
# protector, position-independent code, and relocations made read-only and all bound at start-up. It
# goes on the program and on every library of this project that it links, since all of them end up in
# its one binary; imported libraries (Qt's) are built by their own packages.
#   orlavane_harden(<program>)
include_guard(GLOBAL)

option(ORLAVANE_HARDENING "Build the programs with the distribution's hardening flags" ON)

function(orlavane_harden program)
    if(NOT ORLAVANE_HARDENING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        return()
    endif()
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set_target_properties(${program} PROPERTIES POSITION_INDEPENDENT_CODE ON)

    set(hardened ${program})
    set(pending ${program})
    while(pending)
        list(POP_FRONT pending current)
        get_target_property(linked ${current} LINK_LIBRARIES)
        foreach(library IN LISTS linked)
            if(TARGET ${library})
                get_target_property(aliased ${library} ALIASED_TARGET)
                if(aliased)
                    set(library ${aliased})
                endif()
                get_target_property(imported ${library} IMPORTED)
                if(NOT imported AND NOT library IN_LIST hardened)
                    list(APPEND hardened ${library})
                    list(APPEND pending ${library})
                endif()
            endif()
        endforeach()
    endwhile()

    foreach(target IN LISTS hardened)
        # A library both programs link is met twice: its options are added once.
        get_target_property(done ${target} ORLAVANE_HARDENED)
        if(done)
            continue()
        endif()
        set_target_properties(${target} PROPERTIES ORLAVANE_HARDENED ON)
        target_compile_options(${target} PRIVATE -fstack-protector-strong)
        # The checked calls need the optimiser; glibc warns about them otherwise. A fortify level the
        # builder already chose is left as it is.
        if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
            target_compile_options(${target} PRIVATE
                $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
        endif()
    endforeach()
    target_link_options(${program} PRIVATE LINKER:-z,relro LINKER:-z,now)
endfunction()

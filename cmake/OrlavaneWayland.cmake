# Wayland protocol code for clients: what is needed, and a library made from protocol XML files.
#
# ORLAVANE_WAYLAND_FOUND is true where the Wayland client headers and wayland-scanner are;
# ORLAVANE_WAYLAND_PROTOCOLS_DIR is wayland-protocols' folder of XML files, where it is installed.

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(WAYLAND_CLIENT QUIET IMPORTED_TARGET wayland-client)
    pkg_get_variable(ORLAVANE_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
endif()
find_program(WAYLAND_SCANNER wayland-scanner)
if(WAYLAND_CLIENT_FOUND AND WAYLAND_SCANNER)
    set(ORLAVANE_WAYLAND_FOUND TRUE)
else()
    set(ORLAVANE_WAYLAND_FOUND FALSE)
endif()

# orlavane_wayland_protocols(TARGET XML...): a static library TARGET with the client code of each
# protocol, its header (NAME-client-protocol.h, NAME the XML file's stem) on TARGET's include path.
# The scanner's C is compiled as C++ (the project needs no C compiler), through a file that includes
# the header first, so that the interfaces keep the C linkage it declares; it is the scanner's code,
# built apart from our warnings.
function(orlavane_wayland_protocols target)
    set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    file(MAKE_DIRECTORY "${generated}")
    set(sources "")
    foreach(xml IN LISTS ARGN)
        get_filename_component(name "${xml}" NAME_WE)
        add_custom_command(
            OUTPUT "${generated}/${name}-client-protocol.h" "${generated}/${name}-protocol.c"
            COMMAND "${WAYLAND_SCANNER}" client-header "${xml}" "${generated}/${name}-client-protocol.h"
            COMMAND "${WAYLAND_SCANNER}" private-code "${xml}" "${generated}/${name}-protocol.c"
            DEPENDS "${xml}"
            VERBATIM)
        file(WRITE "${generated}/${name}-protocol.cpp.in"
             "#include \"${name}-client-protocol.h\"\n#include \"${name}-protocol.c\"\n")
        configure_file("${generated}/${name}-protocol.cpp.in" "${generated}/${name}-protocol.cpp" COPYONLY)
        set_source_files_properties("${generated}/${name}-protocol.cpp" PROPERTIES
            OBJECT_DEPENDS "${generated}/${name}-client-protocol.h;${generated}/${name}-protocol.c")
        list(APPEND sources "${generated}/${name}-protocol.cpp" "${generated}/${name}-client-protocol.h")
    endforeach()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${generated}")
    target_link_libraries(${target} PUBLIC PkgConfig::WAYLAND_CLIENT)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -w)
    endif()
endfunction()

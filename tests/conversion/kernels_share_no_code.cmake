# Fails when a kernel's object file defines code that the linker may merge with another file's copy
# (a weak symbol): each kernel is compiled for its own instruction set, and a merged copy could bring
# the widest set's instructions into code that runs on every processor. Every kernel source the
# library is built with must have its object among those checked.
#   cmake -DNM=<nm> -DOBJECTS=<object;...> -DSOURCES=<source;...> -P kernels_share_no_code.cmake
set(checked 0)
foreach(object IN LISTS OBJECTS)
    if(NOT object MATCHES "/kernels/")
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    execute_process(COMMAND ${NM} --defined-only ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${object}")
    endif()
    # W and w: weak code; V and v (weak data, such as type information) are the same in every build.
    string(REGEX MATCHALL "[^\n]* [Ww] [^\n]*" weak "${symbols}")
    if(weak)
        string(REPLACE ";" "\n  " weak "${weak}")
        message(FATAL_ERROR "${object} defines weak code:\n  ${weak}")
    endif()
endforeach()
set(expected 0)
foreach(source IN LISTS SOURCES)
    if(source MATCHES "(^|/)kernels/[^/]*\\.cpp$")
        math(EXPR expected "${expected} + 1")
    endif()
endforeach()
if(checked EQUAL 0 OR NOT checked EQUAL expected)
    message(FATAL_ERROR "${checked} kernel objects for ${expected} kernel sources among: ${OBJECTS}")
endif()
message(STATUS "${checked} kernel objects, no weak code")

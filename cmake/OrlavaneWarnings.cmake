# Warnings for the project's own targets only: a parent project that pulls Orlavane in through
# add_subdirectory keeps its own flags.
option(ORLAVANE_WERROR "Treat warnings in Orlavane's own code as errors" OFF)

function(orlavane_warnings target)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wconversion -Wsign-conversion)
        if(ORLAVANE_WERROR)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
    elseif(MSVC)
        target_compile_options(${target} PRIVATE /W4)
    endif()
    target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# Which family of vector kernels the compiler's target can have: "x86" (x86-64 or i386), "aarch64"
# (little-endian, as Debian's arm64 is: the NEON kernels read lanes in memory order), or "none". Read from the compiler's own predefined macros, so that a cross compiler, or -m32 in the
# flags, counts for what it builds, whatever the host processor is. The vector kernels are written with
# GCC and Clang's intrinsics and target options; other compilers get the portable kernels.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)

function(orlavane_kernel_target result)
    set(family none)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        check_cxx_source_compiles("
            #if !defined(__x86_64__) && !defined(__i386__)
            #error not x86
            #endif
            int main() { return 0; }" ORLAVANE_TARGETS_X86)
        check_cxx_source_compiles("
            #if !defined(__aarch64__) || defined(__AARCH64EB__)
            #error not little-endian aarch64
            #endif
            int main() { return 0; }" ORLAVANE_TARGETS_AARCH64)
        if(ORLAVANE_TARGETS_X86)
            set(family x86)
        elseif(ORLAVANE_TARGETS_AARCH64)
            set(family aarch64)
        endif()
    endif()
    set(${result} ${family} PARENT_SCOPE)
endfunction()

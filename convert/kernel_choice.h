// ORLAVANE_KERNEL: the widest kernel the user lets the program run, for a machine where a path must be
// avoided (or compared). The names are the converter's own (CapKernel); unset or empty, the program
// runs the widest kernel the processor has.
#pragma once

#include <optional>
#include <string>

namespace convert {

inline constexpr const char* kKernelVariable = "ORLAVANE_KERNEL";

// Caps the converter's kernels at `value` (the variable's value, or null when it is unset). Returns the
// message for a value that names no kernel, having changed nothing.
std::optional<std::string> ApplyKernelChoice(const char* value);

}  // namespace convert

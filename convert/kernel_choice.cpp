/*
 * Passes a kernel name to CapKernel and words a refusal as a message.
 */
#include "convert/kernel_choice.h"

#include "conversion/kernel_registry.h"
#include "conversion/references.h"

namespace convert {

std::optional<std::string> ApplyKernelChoice(const char* value) {
    // Null must be ruled out before the dereference; an empty value never reaches CapKernel.
    if (value == nullptr || *value == '\0' || conversion::CapKernel(value))
        return std::nullopt;
    return std::string(kKernelVariable) + ": unknown kernel '" + value + "' (" +
           conversion::detail::KernelNames() + ")";
}

}  // namespace convert

#include "conversion/utf8.h"

#include "conversion/kernel_registry.h"

namespace conversion {

static_assert(kUtf8WriteSlack == detail::kUtf8WriteSlack);

char* WriteUtf8(std::u16string_view units, std::size_t& used, char* out) noexcept {
    return detail::ActiveKernels().write_utf8(units.data(), units.size(), used, out);
}

std::size_t NextBreakUnit(std::u16string_view text, std::size_t from) noexcept {
    return detail::ActiveKernels().next_break(text.data(), text.size(), from);
}

}  // namespace conversion

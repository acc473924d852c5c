#pragma once

#include <cstddef>
#include <string_view>

#include "conversion/references.h"

namespace conversion::detail {

// EncodedLength and EncodeReferencesTo, as references.h describes them.
std::size_t EncodedLengthOf(std::u16string_view input) noexcept;
char16_t* EncodeWithTable(std::u16string_view input, char16_t* out) noexcept;

}  // namespace conversion::detail

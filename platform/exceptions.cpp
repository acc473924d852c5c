/*
 * Makes the UTF-8 copy of a message once, at construction, so that what() only hands out a stored
 * pointer, and follows wrapped exceptions to the innermost one.
 */
#include "platform/exceptions.h"

#include <utility>

namespace platform {

// message_ is declared before utf8_ and so is filled first; the conversion has to read the member,
// because the parameter has been moved from.
Exception::Exception(std::u16string message, std::shared_ptr<const Exception> inner)
    : message_(std::move(message)), utf8_(ToUtf8(message_)), inner_(std::move(inner)) {}

// The result belongs to the chain this exception shares in owning, so don't keep the reference
// beyond it.
const Exception& Exception::GetBaseException() const noexcept {
    const Exception* e = this;
    while (e->inner_ != nullptr) {
        e = e->inner_.get();
    }
    return *e;
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra step of `i` skips the
            // low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace platform

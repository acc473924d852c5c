/*
 * Spells the decimal reference of every UTF-16 code unit once, on first use, and keeps it as
 * units, bytes and a length.
 */
#include "conversion/internal/reference_table.h"

#include "conversion/references.h"

namespace conversion::detail {

const ReferenceTable& References() {
    // Threads that arrive during the first call wait for the table; no destructor runs on it at
    // exit.
    static const auto* const table = [] {
        auto* t = new ReferenceTable{};
        for (std::uint32_t unit = 0; unit < 65536; ++unit) {
            char16_t digits[5];
            std::size_t count = 0;
            std::uint32_t rest = unit;
            // Digits come lowest first: 65 is held as "56", which the countdown below reverses.
            // Testing last gives unit 0 its "0".
            do {
                digits[count++] = static_cast<char16_t>(u'0' + rest % 10);
                rest /= 10;
            } while (rest != 0);
            auto& ref = t->units[unit];
            std::size_t at = 0;
            for (char16_t c : RefOpen)
                ref[at++] = c;
            while (count > 0)
                ref[at++] = digits[--count];
            for (char16_t c : RefClose)
                ref[at++] = c;
            t->lengths[unit] = static_cast<std::uint8_t>(at);
            // References are ASCII: each unit is its byte.
            for (std::size_t i = 0; i < at; ++i)
                t->bytes[unit][i] = static_cast<char>(ref[i]);
        }
        return t;
    }();
    return *table;
}

}  // namespace conversion::detail

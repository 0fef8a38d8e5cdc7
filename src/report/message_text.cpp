// Text that a one-line message quotes.
#include "report/message_text.h"

#include <cstddef>
#include <string>
#include <string_view>

std::string printable(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    for (std::size_t i = 0; i < text.size() && i < kQuotedLength; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            shown.push_back(static_cast<char>(c));
        } else {
            // Each byte outside printable ASCII becomes four characters, high nibble first: a
            // newline (0x0A) shows as \x0A.
            shown += {'\\', 'x', kHex[c >> 4], kHex[c & 0xf]};
        }
    }
    // The "..." is added only when bytes were cut, so text of exactly kQuotedLength bytes is shown
    // whole without it.
    return text.size() > kQuotedLength ? shown + "..." : shown;
}

// Text that a one-line message quotes: whatever was read, made safe to show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How many characters of a word a message quotes.
constexpr std::size_t kQuotedLength = 40;

// printable: `text` made safe and short enough to quote in a one-line message:
// its first kQuotedLength bytes, each outside printable ASCII as \xNN, and "..."
// when it goes on.
std::string printable(std::string_view text);

// The dialogue's side of the console: text and numbers out, numbers in.
//
// Both directions go through buffers of the console's own, handed to the stream
// buffers in large blocks. An end of line is a newline and a flush. Input is
// taken in blocks of what is already there; only when all of it is used up and
// the next read may have to wait is the output flushed, so a prompt is on the
// screen whenever the program waits.
//
// Output that cannot be written throws OutputFailure at once. An input stream
// buffer reports a read error by throwing std::ios_base::failure; the console
// takes that, like the end of the input, as final and never reads again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "report/message_text.h"
#include "report/number_format.h"
#include "report/number_parse.h"

// Thrown by every output call once the console's output cannot be written.
struct OutputFailure {};

// The first line of the input that holds a word (a byte-order mark aside),
// followed block by block as input is taken, until it ends or a third word
// begins on it: enough to tell whether it holds exactly two numbers, as a line
// of two columns with no count before it does.
struct FirstLine {
    std::uint8_t words = 0;             // the words begun on it, counted up to three
    std::uint8_t numbers = 0;           // of its finished words, those that are whole numbers
    bool in_word = false;               // the last character followed belongs to a word
    bool word_is_number = false;        // the current word so far continues a number
    ScanState scan = ScanState::start;  // the scanner's state in the current word
    bool settled = false;               // the line has ended, or holds three words or more
};

struct Console {
    std::streambuf* in = nullptr;
    std::streambuf* out = nullptr;
    // Input is typed at a terminal, which sends one typed line at a time and
    // echoes it: a word never goes on past what has been typed, the echo leaves
    // the cursor where the typed text ends, and an empty line is a request to see
    // the question again.
    bool interactive = false;

    std::vector<char> input;        // input taken from `in`, not all of it read yet
    std::size_t input_next = 0;     // the next unread character of `input`
    std::size_t input_end = 0;      // the end of what `input` holds
    bool at_start = true;           // nothing has been taken from `in` yet
    bool input_ended = false;       // `in` has reported its end: it is not read again
    bool input_failed = false;      // `in` has reported a read error (input_ended too)
    bool line_has_word = false;     // a word stands on the current typed line
    bool empty_line_typed = false;  // an empty line was typed since the last word

    std::vector<char> output;  // output not yet handed to `out`
    std::size_t output_used = 0;
    bool line_open = false;  // something stands on the current line of the screen
    // The text of the second half of a long row, formatted by a thread of its
    // own (write_float_row), and its room; kept from row to row.
    std::unique_ptr<char[]> row_half;
    std::size_t row_half_room = 0;

    std::string spanning_number;  // a number whose text spans two blocks of input
    std::string quoted_word;      // the text an error message quotes
    // An escape character (the first byte an arrow key sends) was among the
    // characters taken for a refused word and the rest of its line, quoted or
    // not; the dialogue clears it once it has told the refusal.
    bool escape_taken = false;

    FirstLine first_line;
};

// The room a counted text takes: it is written with one fixed-size store.
constexpr std::size_t kCountedTextRoom = 24;

// A text with a whole number in it, "x[17]=", kept whole as its characters and
// counted up in place one at a time (the point prompts: their index). The number
// has up to ten digits, enough for every 32-bit count, and the whole text with
// them fits the room; what follows the text in `text` is padding.
struct CountedText {
    char text[kCountedTextRoom];
    std::uint8_t length;      // of the whole text
    std::uint8_t digits;      // where the number's first digit stands
    std::uint8_t digits_end;  // and where its last one ends
};

// make_counted_text: `before`, the number `start` (from 0 up) and `after`, as a
// CountedText. Texts around the number too long for ten digits do not compile.
template <std::size_t B, std::size_t A>
constexpr CountedText make_counted_text(const char (&before)[B], const char (&after)[A],
                                        std::int32_t start = 0)
{
    static_assert(B - 1 + 10 + A - 1 <= kCountedTextRoom, "a counted text has room for ten digits");
    CountedText made{};
    std::size_t length = 0;
    for (std::size_t i = 0; i + 1 < B; ++i)
        made.text[length++] = before[i];
    made.digits = static_cast<std::uint8_t>(length);
    char reversed[10] = {};
    std::size_t count = 0;
    auto rest = static_cast<std::uint32_t>(start);
    do {
        reversed[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (count > 0)
        made.text[length++] = reversed[--count];
    made.digits_end = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i + 1 < A; ++i)
        made.text[length++] = after[i];
    made.length = static_cast<std::uint8_t>(length);
    return made;
}

// count_up_carrying: count_up where the last digit is a 9.
void count_up_carrying(CountedText& counted);

// count_up: adds one to the number in the text; one past ten digits is
// std::length_error.
inline void count_up(CountedText& counted)
{
    char& last = counted.text[counted.digits_end - 1];
    if (last != '9') {
        ++last;
    } else {
        count_up_carrying(counted);
    }
}

// The smallest block a console works with: the room of the largest text it
// writes whole, bytes past the text's end included: a number, one entry of a row
// or a counted text.
constexpr std::size_t kMinimumBlockSize =
    std::max({kNumberTextSize, row_text_size(1), kCountedTextRoom});

// make_console: a console on the two stream buffers, with blocks of `block_size`
// (at least kMinimumBlockSize, or std::invalid_argument is thrown).
Console make_console(std::streambuf* in, std::streambuf* out, std::size_t block_size = 65536);

void write_text(Console& console, std::string_view text);

// hand_over_output_for: hands the output over to make `room` bytes free in the
// console's buffer (the rare part of write_counted_text).
void hand_over_output_for(Console& console, std::size_t room);

// write_counted_text: the text, not ending a line, with one fixed-size store.
inline void write_counted_text(Console& console, const CountedText& counted)
{
    if (console.output.size() - console.output_used < kCountedTextRoom) {
        hand_over_output_for(console, kCountedTextRoom);
    }
    std::memcpy(console.output.data() + console.output_used, counted.text, kCountedTextRoom);
    console.output_used += counted.length;
    console.line_open = true;
}

void write_int(Console& console, std::int32_t value);
void write_float(Console& console, float value);

// write_float_row: each of the `count` values followed by three spaces.
void write_float_row(Console& console, const float* values, std::size_t count);

// end_line: a newline, then a flush.
void end_line(Console& console);

// end_open_line: ends the current line of the screen if something stands on it.
void end_open_line(Console& console);

// flush_output: hands everything written so far to the console.
void flush_output(Console& console);

enum class ReadOutcome : std::uint8_t {
    number,
    not_a_number,
    end_of_input,
    read_error,
    empty_line,  // interactive only: an empty line was typed and nothing after it
};

// How many characters of a typed word the reader keeps for a message: one more
// than a message quotes, so that the message can tell that the word goes on.
constexpr std::size_t kQuotedLimit = kQuotedLength + 1;

// read_number: skips separators and reads one number of `kind`. On success `text`
// holds exactly its characters, valid until the next read; the first character
// after it stays in the input. When no number stands there, `text` holds the
// word that does (its first kQuotedLimit characters), for the message, and that
// much of it is consumed; otherwise `text` is empty.
ReadOutcome read_number(Console& console, NumberKind kind, std::string_view& text);

// take_short_decimal: for input that is not typed, the commonest number: past
// the separators, a short decimal (short_decimal.h) well inside the block taken
// is consumed and its value stored. Returns false, with nothing consumed, for
// every other text, which read_float then reads. Inline, and with `value` its
// only output, so that the loop reading the points keeps the value in a
// register: where its address reaches a function that is not inlined, such as
// read_float, a WebAssembly build keeps it in memory, in a frame set up for
// each number.
[[gnu::always_inline]] inline bool take_short_decimal(Console& console, float& value)
{
    const char* data = console.input.data();
    const char* last = data + console.input_end;
    const char* first = data + console.input_next;
    while (first < last && is_separator(*first))
        ++first;
    if (last - first < short_decimal::kShortDecimalReach) return false;
    const char* end = short_decimal::parse_short_decimal(first, value);
    if (end == nullptr) return false;
    console.input_next = static_cast<std::size_t>(end - data);
    return true;
}

// read_float: read_number for a float, and its value. A number that stands whole
// in the block taken is scanned and converted in one step (parse_float_quickly);
// others, at a terminal and across the end of a block, are scanned first.
ReadOutcome read_float(Console& console, float& value, std::string_view& text);

// glued_text_is_unreadable: right after a value has been read, whether text
// glued to it (no separator between them) cannot be read as the value that comes
// next, of kind `next`; with no next value, whether anything is glued to it at
// all. Judged from what has been typed, without waiting; nothing is consumed,
// but a text that was read before may be overwritten: keep a copy of it.
bool glued_text_is_unreadable(Console& console, std::optional<NumberKind> next);

// take_rest_of_word: consumes the characters up to the next separator, as far as
// they have been typed, and returns the first kQuotedLimit of them. This, the
// quoting in read_number and drop_rest_of_line set escape_taken when they take
// an escape character, quoted or not.
std::string take_rest_of_word(Console& console);

// word_after_input: once the last value has been read, the first word of what
// follows it (its first kQuotedLimit characters, consumed), looking only at input
// that has arrived, never waiting for more; "" when nothing but separators has.
std::string word_after_input(Console& console);

// first_line_holds_two_numbers: whether the first line of the input that holds a
// word holds exactly two, both whole numbers, as far as it has been taken.
bool first_line_holds_two_numbers(const Console& console);

// drop_rest_of_line: consumes what has been typed up to and including the end of
// the current line, without waiting. Returns the words of it that follow the
// current one (its first kQuotedLimit characters), or "" when there are none.
std::string drop_rest_of_line(Console& console);

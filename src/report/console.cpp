// Console output and the number reader, over buffers of the console's own.
#include "report/console.h"

#include <algorithm>
#include <cstring>
#include <ios>
#include <stdexcept>

#if POLYFIT_HAVE_THREADS
#include <future>
#include <new>
#include <system_error>
#endif

#include "report/blocks.h"
#include "report/number_format.h"

namespace {

void hand_over_output(Console& console)
{
    if (console.output_used == 0) return;
    const auto size = static_cast<std::streamsize>(console.output_used);
    console.output_used = 0;
    if (console.out->sputn(console.output.data(), size) != size) throw OutputFailure{};
}

// The one way into the output buffer: makes at least `room` bytes free after what
// is written, handing the output over first when fewer are, and returns how many
// are free. A whole empty block is all there is for a larger `room`. `room`
// counts every byte a writer stores, also those past its text's end that the
// next text overwrites (kNumberTextSize, row_text_size, kCountedTextRoom);
// kMinimumBlockSize covers each room asked for whole.
std::size_t reserve_output(Console& console, std::size_t room)
{
    if (console.output.size() - console.output_used < room) hand_over_output(console);
    return console.output.size() - console.output_used;
}

char* output_end(Console& console) { return console.output.data() + console.output_used; }

void put(Console& console, const char* text, std::size_t length)
{
    if (length == 0) return;
    if (length > console.output.size()) {
        hand_over_output(console);
        if (console.out->sputn(text, static_cast<std::streamsize>(length)) !=
            static_cast<std::streamsize>(length)) {
            throw OutputFailure{};
        }
    } else {
        reserve_output(console, length);
        std::memcpy(output_end(console), text, length);
        console.output_used += length;
    }
    console.line_open = text[length - 1] != '\n';
}

// Takes more input into the room after input_end: what is there, or, when
// nothing is and `may_wait` allows it, whatever comes next, after flushing the
// output. False when nothing was taken. The end of the input and a read error
// are final: the stream is not read again after either.
bool take_input(Console& console, bool may_wait)
{
    if (console.input_ended) return false;
    const auto room = static_cast<std::streamsize>(console.input.size() - console.input_end);
    std::streamsize got = 0;
    bool waited = false;
    try {
        std::streamsize available = console.in->in_avail();
        if (available <= 0) {
            if (!may_wait) return false;
            flush_output(console);
            waited = true;
            if (console.in->sgetc() == std::char_traits<char>::eof()) {
                console.input_ended = true;
                return false;
            }
            available = std::max<std::streamsize>(console.in->in_avail(), 1);
        }
        got =
            console.in->sgetn(console.input.data() + console.input_end, std::min(available, room));
    } catch (const std::ios_base::failure&) {
        console.input_ended = console.input_failed = true;
        return false;
    }
    if (got <= 0) {
        console.input_ended = true;
        return false;
    }
    console.input_end += static_cast<std::size_t>(got);
    // What was typed while the program waited has been echoed after its output.
    if (waited && console.interactive) {
        console.line_open = console.input[console.input_end - 1] != '\n';
    }
    return true;
}

// A UTF-8 byte-order mark (Windows editors write one) opening the input is not
// part of it. It may arrive a byte at a time: wait for more only while what has
// come matches it.
void skip_byte_order_mark(Console& console)
{
    console.at_start = false;
    static constexpr char kMark[] = "\xEF\xBB\xBF";
    static constexpr std::size_t kMarkSize = sizeof kMark - 1;
    const auto matches_so_far = [&console] {
        return std::memcmp(console.input.data(), kMark, std::min(console.input_end, kMarkSize)) ==
               0;
    };
    while (console.input_end < kMarkSize && matches_so_far() && take_input(console, true)) {}
    if (console.input_end >= kMarkSize && matches_so_far()) console.input_next = kMarkSize;
}

// Follows the first line of the input over the characters [p, end) of it.
void follow_first_line(FirstLine& line, const char* p, const char* end)
{
    while (p < end && !line.settled) {
        if (is_separator(*p)) {
            if (line.in_word && line.word_is_number && scan_complete(line.scan)) ++line.numbers;
            line.in_word = false;
            line.settled = *p == '\n' && line.words > 0;
            ++p;
            continue;
        }
        if (!line.in_word) {
            line.settled = ++line.words > 2;
            line.in_word = line.word_is_number = true;
            line.scan = ScanState::start;
        }
        const char* word_end = p;
        while (word_end < end && !is_separator(*word_end))
            ++word_end;
        const auto length = static_cast<std::size_t>(word_end - p);
        if (line.word_is_number) {
            line.word_is_number = scan_number(NumberKind::real, line.scan, p, word_end) == length;
        }
        p = word_end;
    }
}

// Takes the next block of input once the last one is used up. False when
// nothing more is there (or may be waited for).
bool refill(Console& console, bool may_wait)
{
    console.input_next = console.input_end = 0;
    if (!take_input(console, may_wait)) return false;
    if (console.at_start) skip_byte_order_mark(console);
    if (!console.first_line.settled) {
        const char* block = console.input.data();
        follow_first_line(console.first_line, block + console.input_next,
                          block + console.input_end);
    }
    return console.input_next < console.input_end || refill(console, may_wait);
}

ReadOutcome end_outcome(const Console& console)
{
    return console.input_failed ? ReadOutcome::read_error : ReadOutcome::end_of_input;
}

// skip_typed_separators: skip_separators at a terminal, where it also keeps
// track of the typed lines: an empty one, with nothing typed after it, is
// reported instead of waiting for more.
ReadOutcome skip_typed_separators(Console& console)
{
    for (;;) {
        const char* data = console.input.data();
        while (console.input_next < console.input_end && is_separator(data[console.input_next])) {
            if (data[console.input_next] == '\n') {
                if (!console.line_has_word) console.empty_line_typed = true;
                console.line_has_word = false;
            }
            ++console.input_next;
        }
        if (console.input_next < console.input_end) {
            console.line_has_word = true;
            console.empty_line_typed = false;
            return ReadOutcome::number;
        }
        if (console.empty_line_typed) {
            console.empty_line_typed = false;
            return ReadOutcome::empty_line;
        }
        if (!refill(console, true)) return end_outcome(console);
    }
}

// Skips separators up to the next word. ReadOutcome::number when one starts
// at input_next, otherwise why none does.
ReadOutcome skip_separators(Console& console)
{
    if (console.interactive) return skip_typed_separators(console);
    for (;;) {
        // The position is kept in a local, which a store through `data` cannot change.
        const char* data = console.input.data();
        const std::size_t end = console.input_end;
        std::size_t next = console.input_next;
        while (next < end && is_separator(data[next]))
            ++next;
        console.input_next = next;
        if (next < end) return ReadOutcome::number;
        if (!refill(console, true)) return end_outcome(console);
    }
}

void note_escape(Console& console, char taken)
{
    if (taken == '\x1b') console.escape_taken = true;
}

// Appends the rest of a word that is not a number, up to the quoting limit.
// From a pipe that means waiting for the rest, so that the quote does not
// depend on how the input is delivered; at a terminal it is all typed already.
void quote_rest_of_word(Console& console, std::string& text)
{
    while (text.size() < kQuotedLimit) {
        if (console.input_next == console.input_end && !refill(console, !console.interactive)) {
            return;
        }
        const char c = console.input[console.input_next];
        if (is_separator(c)) return;
        text.push_back(c);
        note_escape(console, c);
        ++console.input_next;
    }
}

}  // namespace

Console make_console(std::streambuf* in, std::streambuf* out, std::size_t block_size)
{
    if (block_size < kMinimumBlockSize) {
        throw std::invalid_argument("a console block must hold at least one number");
    }
    Console console;
    console.in = in;
    console.out = out;
    console.input.resize(block_size);
    console.output.resize(block_size);
    return console;
}

void write_text(Console& console, std::string_view text) { put(console, text.data(), text.size()); }

void count_up_carrying(CountedText& counted)
{
    // From the last digit back: a 9 becomes 0 and carries, anything else goes up.
    std::size_t i = counted.digits_end;
    while (i > counted.digits && counted.text[i - 1] == '9')
        counted.text[--i] = '0';
    if (i > counted.digits) {
        ++counted.text[i - 1];
        return;
    }
    // 99 + 1: one digit more, the text after it moved up one place.
    if (counted.digits_end - counted.digits >= 10) {
        throw std::length_error("a counted text holds up to ten digits");
    }
    std::memmove(counted.text + counted.digits + 1, counted.text + counted.digits,
                 counted.length - counted.digits);
    counted.text[counted.digits] = '1';
    ++counted.digits_end;
    ++counted.length;
}

void hand_over_output_for(Console& console, std::size_t room) { reserve_output(console, room); }

void write_int(Console& console, std::int32_t value)
{
    reserve_output(console, kNumberTextSize);
    console.output_used += format_int(value, output_end(console));
    console.line_open = true;
}

void write_float(Console& console, float value)
{
    reserve_output(console, kNumberTextSize);
    console.output_used += format_float(value, output_end(console));
    console.line_open = true;
}

namespace {

// Values of a row a call of write_row_stretch writes (blocks.h).
constexpr std::size_t kRowStretch = 4096;

// Writes `count` values of a row, formatted straight into the free room of the
// output buffer, as many at a time as surely fit; the buffer is handed on when
// not even a short stretch does.
[[gnu::noinline]] void write_row_stretch(Console& console, const float* values, std::size_t count)
{
    constexpr std::size_t kShortStretch = 64;
    while (count > 0) {
        const std::size_t room =
            reserve_output(console, row_text_size(std::min(count, kShortStretch)));
        const std::size_t now = std::min(count, row_entries_in(room));
        console.output_used += format_float_row(values, now, output_end(console));
        values += now;
        count -= now;
        console.line_open = true;
    }
}

// Writes a row a stretch at a time.
void write_row_in_stretches(Console& console, const float* values, std::size_t count)
{
    in_blocks(count, kRowStretch, [&](std::size_t first, std::size_t end) {
        write_row_stretch(console, values + first, end - first);
    });
}

#if POLYFIT_HAVE_THREADS
// Rows of at least this many values are formatted in two halves at once.
constexpr std::size_t kHalvedRow = 65536;

// Writes a long row while a thread of its own formats the row's second half
// into console.row_half, then hands that text on after the first half: the
// same characters as the row written in one go, since a value's text depends
// on the value alone (a repeated value's text is copied from the one before
// it, which is the same text). False, with nothing written, when the room or
// the thread cannot be had. However the first half's writing is left, the
// future waits for the thread.
bool write_row_in_halves(Console& console, const float* values, std::size_t count)
{
    const std::size_t half = count / 2;
    const std::size_t room = row_text_size(count - half);
    std::future<std::size_t> second_half;
    try {
        if (console.row_half_room < room) {
            console.row_half.reset();
            console.row_half_room = 0;
            console.row_half.reset(new char[room]);
            console.row_half_room = room;
        }
        char* text = console.row_half.get();
        second_half = std::async(std::launch::async, [text, values, half, count] {
            return format_float_row(values + half, count - half, text);
        });
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::system_error&) {
        return false;
    }
    write_row_in_stretches(console, values, half);
    put(console, console.row_half.get(), second_half.get());
    console.line_open = true;
    return true;
}
#endif

}  // namespace

void write_float_row(Console& console, const float* values, std::size_t count)
{
#if POLYFIT_HAVE_THREADS
    if (count >= kHalvedRow && write_row_in_halves(console, values, count)) return;
#endif
    write_row_in_stretches(console, values, count);
}

void flush_output(Console& console)
{
    hand_over_output(console);
    if (console.out->pubsync() != 0) throw OutputFailure{};
}

void end_line(Console& console)
{
    put(console, "\n", 1);
    flush_output(console);
}

void end_open_line(Console& console)
{
    if (console.line_open) end_line(console);
}

ReadOutcome read_number(Console& console, NumberKind kind, std::string_view& text)
{
    text = {};
    const ReadOutcome found = skip_separators(console);
    if (found != ReadOutcome::number) return found;

    ScanState state = ScanState::start;
    const char* start = console.input.data() + console.input_next;
    std::size_t taken = scan_number(kind, state, start, console.input.data() + console.input_end);
    console.input_next += taken;
    if (console.input_next < console.input_end) {
        text = std::string_view(start, taken);  // the usual case: all in one block
    } else {
        // The number may go on in the next block; keep what there is of it.
        std::string& number = console.spanning_number;
        number.assign(start, taken);
        while (console.input_next == console.input_end && refill(console, !console.interactive)) {
            const char* data = console.input.data();
            taken = scan_number(kind, state, data, data + console.input_end);
            number.append(data, taken);
            console.input_next = taken;
        }
        text = number;
    }
    if (scan_complete(state)) return ReadOutcome::number;

    std::string& quoted = console.quoted_word;
    quoted.assign(text.data(), std::min(text.size(), kQuotedLimit));
    quote_rest_of_word(console, quoted);
    text = quoted;
    return ReadOutcome::not_a_number;
}

ReadOutcome read_float(Console& console, float& value, std::string_view& text)
{
    const ReadOutcome found = skip_separators(console);
    if (found != ReadOutcome::number) {
        text = {};
        return found;
    }
    const char* data = console.input.data();
    const char* start = data + console.input_next;
    const char* end = parse_float_quickly(start, data + console.input_end, value);
    if (end != nullptr) {
        console.input_next = static_cast<std::size_t>(end - data);
        text = std::string_view(start, static_cast<std::size_t>(end - start));
        return ReadOutcome::number;
    }
    const ReadOutcome outcome = read_number(console, NumberKind::real, text);
    if (outcome == ReadOutcome::number) value = parse_float(text);
    return outcome;
}

bool glued_text_is_unreadable(Console& console, std::optional<NumberKind> next)
{
    if (console.input_next == console.input_end && !refill(console, false)) return false;
    const char* first = console.input.data() + console.input_next;
    if (is_separator(*first)) return false;
    if (!next) return true;
    // A whole number glued on is read as the next value, and judged when it is.
    ScanState state = ScanState::start;
    scan_number(*next, state, first, console.input.data() + console.input_end);
    return !scan_complete(state);
}

std::string take_rest_of_word(Console& console)
{
    std::string word;
    for (;;) {
        if (console.input_next == console.input_end && !refill(console, false)) break;
        const char c = console.input[console.input_next];
        if (is_separator(c)) break;
        if (word.size() < kQuotedLimit) word.push_back(c);
        note_escape(console, c);
        ++console.input_next;
    }
    return word;
}

std::string word_after_input(Console& console)
{
    for (;;) {
        const char* data = console.input.data();
        while (console.input_next < console.input_end && is_separator(data[console.input_next])) {
            ++console.input_next;
        }
        if (console.input_next < console.input_end) break;
        if (!refill(console, false)) return "";
    }
    std::string word;
    while (word.size() < kQuotedLimit) {
        if (console.input_next == console.input_end && !refill(console, false)) break;
        const char c = console.input[console.input_next];
        if (is_separator(c)) break;
        word.push_back(c);
        ++console.input_next;
    }
    return word;
}

bool first_line_holds_two_numbers(const Console& console)
{
    const FirstLine& line = console.first_line;
    const bool last_word_is_number =
        line.in_word && line.word_is_number && scan_complete(line.scan);
    return line.words == 2 && line.numbers + (last_word_is_number ? 1 : 0) == 2;
}

std::string drop_rest_of_line(Console& console)
{
    std::string dropped;
    bool past_current_word = false;
    for (;;) {
        if (console.input_next == console.input_end && !refill(console, false)) break;
        const char c = console.input[console.input_next++];
        note_escape(console, c);
        if (c == '\n') {
            console.line_has_word = false;
            break;
        }
        past_current_word = past_current_word || is_separator(c);
        const bool shown = past_current_word && (!dropped.empty() || !is_separator(c));
        if (shown && dropped.size() < kQuotedLimit) dropped.push_back(c);
    }
    while (!dropped.empty() && is_separator(dropped.back()))
        dropped.pop_back();
    return dropped;
}

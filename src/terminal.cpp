// Console stream buffers and the closing pause, for POSIX systems and Windows.
#include "terminal.h"

#include <cerrno>
#include <cstdlib>
#include <ios>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

#ifdef _WIN32
long read_some(int descriptor, char* data, std::size_t size)
{
    return _read(descriptor, data, static_cast<unsigned>(size));
}
long write_some(int descriptor, const char* data, std::size_t size)
{
    return _write(descriptor, data, static_cast<unsigned>(size));
}
// Windows descriptors always block.
bool wait_if_not_ready(int, bool) { return false; }
#else
long read_some(int descriptor, char* data, std::size_t size)
{
    return static_cast<long>(::read(descriptor, data, size));
}
long write_some(int descriptor, const char* data, std::size_t size)
{
    return static_cast<long>(::write(descriptor, data, size));
}

// After a call failed with errno: when it failed only because a descriptor left
// non-blocking was not ready, waits until it is ready and returns
// true, so that the call is made again. `for_output` names what it waits for.
bool wait_if_not_ready(int descriptor, bool for_output)
{
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd ready{descriptor, static_cast<short>(for_output ? POLLOUT : POLLIN), 0};
    while (poll(&ready, 1, -1) < 0 && errno == EINTR) {}
    return true;
}
#endif

}  // namespace

FileInputBuffer::FileInputBuffer(int descriptor, std::size_t size)
    : descriptor_(descriptor), buffer_(size)
{
#ifdef _WIN32
    // In text mode the C runtime ends a file or a pipe at a 0x1A byte; read its
    // bytes as they are, as everywhere else. The console stays as it is.
    if (!_isatty(descriptor_)) _setmode(descriptor_, _O_BINARY);
#endif
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

long FileInputBuffer::read_into(char* data, std::size_t size)
{
    for (;;) {
        const long got = read_some(descriptor_, data, size);
        if (got >= 0) return got;
        if (errno == EINTR || wait_if_not_ready(descriptor_, false)) continue;
        throw std::ios_base::failure("the input could not be read");
    }
}

std::streamsize FileInputBuffer::xsgetn(char* data, std::streamsize size)
{
    if (gptr() < egptr() || size < static_cast<std::streamsize>(buffer_.size() / 2)) {
        return std::streambuf::xsgetn(data, size);
    }
    return read_into(data, static_cast<std::size_t>(size));
}

FileInputBuffer::int_type FileInputBuffer::underflow()
{
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    const long got = read_into(buffer_.data(), buffer_.size());
    if (got == 0) {
        return traits_type::eof();
    }
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
}

std::streamsize FileInputBuffer::showmanyc()
{
#ifdef _WIN32
    return 0;
#else
    int waiting = 0;
    if (ioctl(descriptor_, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
    return waiting;
#endif
}

FileOutputBuffer::FileOutputBuffer(int descriptor, std::size_t size)
    : descriptor_(descriptor), buffer_(size)
{
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FileOutputBuffer::~FileOutputBuffer() { write_out(); }

bool FileOutputBuffer::write_all(const char* data, std::size_t size)
{
    while (size > 0) {
        const long written = write_some(descriptor_, data, size);
        if (written < 0 && (errno == EINTR || wait_if_not_ready(descriptor_, true))) continue;
        if (written <= 0) return false;  // the output is gone: drop it rather than retry forever
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool FileOutputBuffer::write_out()
{
    const bool ok = write_all(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return ok;
}

std::streamsize FileOutputBuffer::xsputn(const char* data, std::streamsize size)
{
    if (size < static_cast<std::streamsize>(buffer_.size() / 2)) {
        return std::streambuf::xsputn(data, size);
    }
    if (!write_out() || !write_all(data, static_cast<std::size_t>(size))) return 0;
    return size;
}

FileOutputBuffer::int_type FileOutputBuffer::overflow(int_type c)
{
    if (!write_out()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int FileOutputBuffer::sync() { return write_out() ? 0 : -1; }

#ifdef _WIN32

bool input_is_terminal() { return _isatty(0) != 0; }

void pause_console(std::streambuf& out)
{
    out.pubsync();
    // As elsewhere, a run whose input is not typed at the console does not pause.
    if (input_is_terminal()) std::system("PAUSE");
}

#else

namespace {

// The terminal's mode before the pause, for the signal handler to put back.
termios saved_mode{};

// The signals whose default action ends the program while the pause has the
// terminal in its single-key mode.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
constexpr std::size_t kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// Puts the terminal's mode back, then lets the signal do what it would have done:
// SA_RESETHAND has restored its default action, and the raised signal is
// delivered once the handler returns.
extern "C" void restore_mode_and_raise(int signal_number)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    raise(signal_number);
}

// For the length of the pause: the handler above for every ending signal that
// is not ignored. `previous` gets the actions to put back.
void catch_ending_signals(struct sigaction (&previous)[kSignalCount])
{
    struct sigaction restoring {};
    restoring.sa_handler = restore_mode_and_raise;
    restoring.sa_flags = SA_RESETHAND;
    sigemptyset(&restoring.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        sigaction(kEndingSignals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &restoring, nullptr);
    }
}

void release_ending_signals(const struct sigaction (&previous)[kSignalCount])
{
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        sigaction(kEndingSignals[i], &previous[i], nullptr);
    }
}

// Reads one byte from standard input, waiting for it. False when none can come.
bool read_key_byte()
{
    char key = 0;
    for (;;) {
        if (::read(STDIN_FILENO, &key, 1) >= 0) return true;
        if (errno != EINTR && !wait_if_not_ready(STDIN_FILENO, false)) return false;
    }
}

// The rest of what one key sent (an escape sequence, a multi-byte character)
// comes right behind its first byte; it is read and dropped, so that nothing is
// left for the shell.
void drop_rest_of_key()
{
    constexpr int kKeyTailMilliseconds = 50;
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    char rest[64];
    while (poll(&ready, 1, kKeyTailMilliseconds) > 0 && (ready.revents & POLLIN) != 0) {
        if (::read(STDIN_FILENO, rest, sizeof rest) <= 0) return;
    }
}

}  // namespace

bool input_is_terminal() { return isatty(STDIN_FILENO) != 0; }

void pause_console(std::streambuf& out)
{
    if (!input_is_terminal()) {
        return;
    }
    const char prompt[] = "Press any key to continue . . . ";
    out.sputn(prompt, sizeof prompt - 1);
    out.pubsync();

    const bool have_mode = tcgetattr(STDIN_FILENO, &saved_mode) == 0;
    struct sigaction previous[kSignalCount];
    if (have_mode) {
        catch_ending_signals(previous);
        // One key, unechoed. Ctrl-C and the other signal keys, Ctrl-S and Ctrl-Q
        // (flow control) and Ctrl-V (literal next) count as keys too.
        termios single_key = saved_mode;
        single_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        single_key.c_iflag &= ~static_cast<tcflag_t>(IXON);
        single_key.c_cc[VMIN] = 1;
        single_key.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &single_key);
    }
    if (read_key_byte()) drop_rest_of_key();
    if (have_mode) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        release_ending_signals(previous);
    }
    out.sputc('\n');
    out.pubsync();
}

#endif

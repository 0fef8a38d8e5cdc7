// Console stream buffers and the closing pause, for POSIX systems and Windows.
#include "platform/terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <limits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#endif

namespace {

// The bytes of a file of `size` bytes from `position` on, as far as a
// std::streamsize holds them; 0 at or past the end, or when the position is
// unknown (negative).
std::streamsize rest_of_file(long long size, long long position)
{
    if (position < 0 || position >= size) return 0;
    const auto most = static_cast<unsigned long long>(std::numeric_limits<std::streamsize>::max());
    return static_cast<std::streamsize>(
        std::min(static_cast<unsigned long long>(size - position), most));
}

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

// The rest of a regular file; 0 for anything else, whose reads may wait.
std::streamsize bytes_ready(int descriptor)
{
    struct _stat64 status {};
    if (_fstat64(descriptor, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return 0;
    return rest_of_file(status.st_size, _telli64(descriptor));
}
#else
long read_some(int descriptor, char* data, std::size_t size)
{
    return static_cast<long>(::read(descriptor, data, size));
}
long write_some(int descriptor, const char* data, std::size_t size)
{
    return static_cast<long>(::write(descriptor, data, size));
}

// What a read of `descriptor` returns without waiting: the rest of a regular
// file, or what a pipe, socket or terminal holds; 0 where the system does not say.
std::streamsize bytes_ready(int descriptor)
{
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        return rest_of_file(status.st_size, lseek(descriptor, 0, SEEK_CUR));
    }
    int waiting = 0;
    if (ioctl(descriptor, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
    return waiting;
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
    if (size <= 0) return 0;
    // One read() at most: a terminal ends a line with it, and a read that comes
    // back empty there is an end-of-file mark (Ctrl-D) typed ahead, which a second
    // read in the same call would swallow as a short count.
    if (gptr() == egptr()) {
        if (size >= static_cast<std::streamsize>(buffer_.size() / 2)) {
            return read_into(data, static_cast<std::size_t>(size));
        }
        if (traits_type::eq_int_type(underflow(), traits_type::eof())) return 0;
    }
    const std::streamsize taken = std::min<std::streamsize>(size, egptr() - gptr());
    std::memcpy(data, gptr(), static_cast<std::size_t>(taken));
    gbump(static_cast<int>(taken));
    return taken;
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

std::streamsize FileInputBuffer::showmanyc() { return bytes_ready(descriptor_); }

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

// The terminal's mode before the pause and the pause's single-key mode, for the
// signal handlers to set. Written only before the handlers are installed; the
// signal fences order those writes before the installation and the handlers'
// reads after their start, as the compiler would not otherwise have to.
termios saved_mode{};
termios single_key_mode{};

// The signals by which a user, the terminal or a shell ends a program, caught
// while the pause has the terminal in its single-key mode. Others that end it
// (SIGKILL, which cannot be caught; SIGPIPE, SIGALRM, SIGUSR1 and the like,
// which nothing sends at a pause) leave the terminal as it is.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
// Those, and the stop and the continuation of a job.
constexpr int kCaughtSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGTSTP, SIGCONT};
constexpr std::size_t kSignalCount = sizeof kCaughtSignals / sizeof kCaughtSignals[0];

// Puts the terminal's mode back, then lets the signal do what it would have done:
// SA_RESETHAND has restored its default action, and the raised signal is
// delivered once the handler returns.
extern "C" void restore_mode_and_raise(int signal_number)
{
    std::atomic_signal_fence(std::memory_order_acquire);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    raise(signal_number);
}

// The action of the stop signal during the pause, which its handler puts back
// once the job goes on; written only before the handlers are installed.
struct sigaction stopping_action {};

// Set while the stop handler below runs: the continuation's handler then leaves
// the mode to it.
volatile std::sig_atomic_t stop_in_progress = 0;

// A stop (Ctrl-Z elsewhere, kill -TSTP): the terminal gets its mode back for the
// shell, then the program stops, SA_RESETHAND having made stopping the signal's
// action again and SA_NODEFER letting it through at once. Once the job goes on,
// or at once where the system drops the stop (a process group no shell
// controls), the next stop is caught again, and only then is the single-key
// mode set again: a stop that comes in between takes its default action with
// the shell's mode still on the terminal.
extern "C" void restore_mode_and_stop(int signal_number)
{
    const int saved_errno = errno;
    std::atomic_signal_fence(std::memory_order_acquire);
    stop_in_progress = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    raise(signal_number);
    sigaction(signal_number, &stopping_action, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &single_key_mode);
    stop_in_progress = 0;
    errno = saved_errno;
}

// A continued job, stopped by SIGSTOP (a debugger, kill -STOP), after which the
// shell may have set the terminal's mode its own way. After a stop by SIGTSTP,
// the stop's handler sets the mode once it has caught the next stop again.
extern "C" void set_single_key_mode(int)
{
    if (stop_in_progress) return;
    const int saved_errno = errno;
    std::atomic_signal_fence(std::memory_order_acquire);
    tcsetattr(STDIN_FILENO, TCSANOW, &single_key_mode);
    errno = saved_errno;
}

bool is_ending_signal(int signal_number)
{
    for (const int ending : kEndingSignals) {
        if (ending == signal_number) return true;
    }
    return false;
}

// For the length of the pause: the handlers above for every caught signal that
// is not ignored. `previous` gets the actions to put back.
void catch_signals(struct sigaction (&previous)[kSignalCount])
{
    struct sigaction restoring {};
    restoring.sa_handler = restore_mode_and_raise;
    restoring.sa_flags = SA_RESETHAND;
    sigemptyset(&restoring.sa_mask);
    stopping_action.sa_handler = restore_mode_and_stop;
    stopping_action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&stopping_action.sa_mask);
    struct sigaction continuing {};
    continuing.sa_handler = set_single_key_mode;
    sigemptyset(&continuing.sa_mask);
    std::atomic_signal_fence(std::memory_order_release);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        const int signal_number = kCaughtSignals[i];
        sigaction(signal_number, nullptr, &previous[i]);
        if (previous[i].sa_handler == SIG_IGN) continue;
        const struct sigaction& action = is_ending_signal(signal_number) ? restoring
                                         : signal_number == SIGTSTP      ? stopping_action
                                                                         : continuing;
        sigaction(signal_number, &action, nullptr);
    }
}

// Ends the pause's single-key mode: with the caught signals held back meanwhile,
// so that none sets a mode in between, the terminal's mode is put back, then the
// actions in `previous`; a signal held back then takes its usual course.
void restore_mode_and_release_signals(const struct sigaction (&previous)[kSignalCount])
{
    sigset_t caught;
    sigset_t before;
    sigemptyset(&caught);
    for (const int signal_number : kCaughtSignals)
        sigaddset(&caught, signal_number);
    sigprocmask(SIG_BLOCK, &caught, &before);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        sigaction(kCaughtSignals[i], &previous[i], nullptr);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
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
        // One key, unechoed. Ctrl-C and the other signal keys, Ctrl-S and Ctrl-Q
        // (flow control) and Ctrl-V (literal next) count as keys too.
        single_key_mode = saved_mode;
        single_key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        single_key_mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
        single_key_mode.c_cc[VMIN] = 1;
        single_key_mode.c_cc[VTIME] = 0;
        catch_signals(previous);
        tcsetattr(STDIN_FILENO, TCSANOW, &single_key_mode);
    }
    if (read_key_byte()) drop_rest_of_key();
    if (have_mode) restore_mode_and_release_signals(previous);
    out.sputc('\n');
    out.pubsync();
}

#endif

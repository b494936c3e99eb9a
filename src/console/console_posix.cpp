// The console over POSIX: termios for the key, stdio for the rest.
#include <fcntl.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "console/arguments.hpp"
#include "console/console.hpp"

namespace console {

namespace {

// State shared with the signal handlers; set only while a key is awaited.
volatile std::sig_atomic_t tty_fd = -1;
volatile std::sig_atomic_t raw_active = 0;
termios saved_mode{};
termios raw_mode{};

// Standard output's buffer when it is not a terminal.
std::array<char, 16384> output_buffer{};

constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restore_terminal() {
    if (raw_active != 0) tcsetattr(tty_fd, TCSANOW, &saved_mode);
}

// Lets `sig` do what it does by default, from inside its own handler.
void raise_by_default(int sig) {
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(sig, &by_default, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // this thread, the one the signal came to
    raise(sig);
}

// Puts the terminal back, then lets the signal do what it would have done.
extern "C" void on_fatal_signal(int sig) {
    restore_terminal();
    raw_active = 0;
    raise_by_default(sig);
}

// Ctrl-Z: put the terminal back, stop, and after `fg` take up the key
// read again in the same raw mode.
extern "C" void on_stop_signal(int sig) {
    const int saved_errno = errno;
    restore_terminal();
    raise_by_default(sig);
    // Continued.
    struct sigaction again {};
    again.sa_handler = on_stop_signal;
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;
    sigaction(sig, &again, nullptr);
    if (raw_active != 0) tcsetattr(tty_fd, TCSANOW, &raw_mode);
    errno = saved_errno;
}

struct SavedHandlers {
    struct sigaction fatal[sizeof fatal_signals / sizeof fatal_signals[0]];
    struct sigaction stop;
};

void install_handlers(SavedHandlers& old) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = on_fatal_signal;
    for (std::size_t i = 0; i < std::size(fatal_signals); ++i) {
        sigaction(fatal_signals[i], nullptr, &old.fatal[i]);
        // A signal the caller chose to ignore stays ignored.
        if (old.fatal[i].sa_handler != SIG_IGN) sigaction(fatal_signals[i], &sa, nullptr);
    }
    sa.sa_handler = on_stop_signal;
    sigaction(SIGTSTP, nullptr, &old.stop);
    if (old.stop.sa_handler != SIG_IGN) sigaction(SIGTSTP, &sa, nullptr);
}

void remove_handlers(const SavedHandlers& old) {
    for (std::size_t i = 0; i < std::size(fatal_signals); ++i)
        sigaction(fatal_signals[i], &old.fatal[i], nullptr);
    sigaction(SIGTSTP, &old.stop, nullptr);
}

// The controlling terminal, opened once; -1 when the process has none.
int terminal() {
    static int fd = -2;
    if (fd == -2) fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return fd;
}

int read_key_from_terminal(int fd) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return -1;
    saved_mode = mode;
    raw_mode = mode;
    raw_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays on
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;

    SavedHandlers old{};
    tty_fd = fd;
    install_handlers(old);
    raw_active = 1;
    tcsetattr(fd, TCSANOW, &raw_mode);

    unsigned char key = 0;
    ssize_t n = 0;
    do {
        n = ::read(fd, &key, 1);
    } while (n < 0 && errno == EINTR);

    tcsetattr(fd, TCSANOW, &saved_mode);
    raw_active = 0;
    remove_handlers(old);
    return n == 1 ? key : -1;
}

}  // namespace

bool exists(const char* path) {
    return ::access(path, F_OK) == 0;
}

const char* error_text(int error) {
#ifdef __GLIBC__
    // glibc's strerror writes the text of a number it does not know into
    // one buffer that every thread shares; its descriptions are static.
    const char* text = strerrordesc_np(error);
    return text != nullptr ? text : "Unknown error";
#else
    return std::strerror(error);  // NOLINT(concurrency-mt-unsafe): static texts (musl)
#endif
}

void start_console() {
    std::signal(SIGPIPE, SIG_DFL);
}

void buffer_output() {
    if (!output_is_terminal())
        std::setvbuf(stdout, output_buffer.data(), _IOFBF, output_buffer.size());
}

void binary_streams() {}

void restore_console() {}

namespace {

// "UTF-8", "utf8" and their like, up to a modifier ("@euro").
bool is_utf8_name(const char* name) {
    std::array<char, 8> folded{};
    std::size_t n = 0;
    for (const char* c = name; *c != '\0' && *c != '@' && n < folded.size(); ++c)
        if (*c != '-')
            folded[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return std::string_view(folded.data(), n) == "utf8";
}

}  // namespace

bool output_is_terminal() {
    return ::isatty(STDOUT_FILENO) != 0;
}

// Asked once, at the start, before the program starts a thread: the
// locale calls below are then safe, which the thread-safety check cannot
// know.
// NOLINTBEGIN(concurrency-mt-unsafe)
bool output_is_utf8_terminal() {
    if (!output_is_terminal()) return false;
    // The character set of the locale the environment names, found through
    // it and then the program's own locale put back; a locale that is not
    // installed is judged by its name's part after the dot.
    const char* const current = std::setlocale(LC_CTYPE, nullptr);
    std::array<char, 256> kept{};
    if (current != nullptr) std::snprintf(kept.data(), kept.size(), "%s", current);
    const char* const named = std::setlocale(LC_CTYPE, "");
    bool utf8 = false;
    if (named != nullptr) {
        const char* const codeset = ::nl_langinfo(CODESET);
        utf8 = codeset != nullptr && is_utf8_name(codeset);
    } else {
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* const value = std::getenv(variable);
            if (value == nullptr || *value == '\0') continue;
            const char* const dot = std::strchr(value, '.');
            utf8 = dot != nullptr && is_utf8_name(dot + 1);
            break;
        }
    }
    std::setlocale(LC_CTYPE, current != nullptr ? kept.data() : "C");
    return utf8;
}
// NOLINTEND(concurrency-mt-unsafe)

bool input_is_terminal() {
    return ::isatty(STDIN_FILENO) != 0;
}

const char* end_of_input_keys() {
    return "Ctrl-D";
}

int read_line_byte() {
    const int c = std::getchar();
    return c == EOF ? -1 : c;
}

void utf8_arguments(int&, char**&) {}

int read_key() {
    const int fd = terminal();
    if (fd >= 0) return read_key_from_terminal(fd);
    const int c = std::getchar();
    return c == EOF ? -1 : c;
}

}  // namespace console

/*
 * Runs a program or a function in a forked child with chosen streams, limits and signals, and
 * gathers its outputs, status and terminal modes in a RunResult. Run::go opens the streams, forks,
 * and waits on the setup pipe until the child has started or told why it could not. A poll loop
 * then moves the data and calls the watch function until the child exits or time runs out, and
 * what is left in the pipes is read afterwards. A Session works on the state of its Run, so its
 * changes take effect in later rounds of that loop.
 */
#include "runner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>

namespace fixture {

namespace {

using Clock = std::chrono::steady_clock;

// The -1 makes a second call do nothing, and poll skips negative descriptors, so a closed stream
// drops out of the loops by itself.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// In the child: tells the parent why the program could not be started, and
// ends the child. The parent reads it from the setup pipe.
[[noreturn]] void setup_failed(int report_fd, const char* what) {
    const std::string text = std::string(what) + ": " + std::strerror(errno);
    if (::write(report_fd, text.data(), text.size()) < 0) {
        // Nothing more can be said.
    }
    ::_exit(127);
}

// Appends what can be read from `fd` now; false at its end.
bool drain(int fd, std::string& into, std::size_t limit = std::string::npos) {
    char buf[4096];
    for (;;) {
        // With a limit of 5000 and 4096 bytes held, the room is 904. The inner min keeps the
        // unsigned subtraction from wrapping. A full limit counts as the end, so the caller closes
        // the descriptor and the writer loses its reader.
        const std::size_t room = std::min(sizeof buf, limit - std::min(limit, into.size()));
        if (room == 0) return false;
        const ssize_t n = ::read(fd, buf, room);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        // On a non-blocking descriptor EAGAIN means empty for now but still open. After EINTR the
        // caller is expected to call again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        return false;  // end of file, or the terminal's other side is gone (EIO)
    }
}

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int status_of(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    // The shell's convention: SIGKILL, signal 9, gives 137, which cannot be told from a program
    // that exits with 137.
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

}  // namespace

// One run: the child's set-up, then the parent's loop that feeds standard
// input, collects the outputs and calls the watch function.
class Run {
  public:
    Run(const RunOptions& options, std::function<void(int)> start)
        : options_(options), start_(std::move(start)) {}
    RunResult go();

  private:
    friend class Session;
    [[noreturn]] void child();
    bool open_streams();
    void close_all();
    void read_outputs();

    // Held by reference, so the caller's options must outlive the run.
    const RunOptions& options_;
    // In the child: execs the program, or runs the function and exits;
    // given the setup pipe, to say what failed or to close it once started.
    std::function<void(int)> start_;
    bool tty_ = false;
    // The parent keeps the slave side open as well, so that the terminal modes can still be read
    // after the program has ended.
    int master_ = -1, slave_ = -1;
    // Element 0 is the reading end and 1 the writing end; the child uses in_[0], out_[1] and
    // err_[1], the parent the others.
    int in_[2] = {-1, -1}, out_[2] = {-1, -1}, err_[2] = {-1, -1};
    // setup_ brings the reason of a failed start; pid_ brings the program's process id when a
    // shell process stands between it and the test.
    int setup_[2] = {-1, -1}, pid_[2] = {-1, -1};
    std::string pending_;      // standard input not yet written
    bool input_open_ = false;  // more may be given
    // While set, standard output is neither polled nor read, so the program's writes fill the pipe
    // and then block.
    bool out_held_ = false;
    RunResult result_;
};

const std::string& Session::out() const {
    return run_.result_.out;
}

const std::string& Session::terminal() const {
    return run_.result_.terminal;
}

tcflag_t Session::lflag() const {
    // Starts as zeros, so a run without a terminal gives 0.
    termios now{};
    ::tcgetattr(run_.slave_, &now);
    return now.c_lflag;
}

bool Session::type(char key) const {
    // A byte written to the master side arrives as if typed: while ISIG is on, the interrupt
    // character becomes a signal to the foreground group.
    return run_.master_ >= 0 && ::write(run_.master_, &key, 1) == 1;
}

void Session::send(int signal) const {
    ::kill(program_, signal);
}

char Session::state() const {
    std::ifstream stat("/proc/" + std::to_string(program_) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name in parentheses.
    const std::size_t paren = line.rfind(')');
    // The last parenthesis is taken because the name may hold some itself: in "42 (a) b) S 1" the
    // state is the S two places after it. A process that is gone gives '\0'.
    return paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : '\0';
}

bool Session::wait_until_stopped() const {
    // Uses the deadline of the run itself. Called from the watch function it holds up the loop, so
    // no output is read meanwhile.
    while (Clock::now() < deadline_) {
        if (state() == 'T') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Counts the entries of the process's descriptor directory without "." and ".."; -1 when it cannot
// be opened.
int Session::open_descriptors() const {
    DIR* dir = ::opendir(("/proc/" + std::to_string(program_) + "/fd").c_str());
    if (dir == nullptr) return -1;
    int n = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++n;
    ::closedir(dir);
    return n;
}

void Session::give(std::string_view input) const {
    // Only queued here; go() writes it in later rounds. Once the input pipe is closed, as happens
    // at the start without input or `input_from_watch`, the text is not delivered.
    run_.pending_.append(input);
}

void Session::end_input() const {
    // The pipe is closed when `pending_` has run empty, so text given earlier is still written
    // first.
    run_.input_open_ = false;
}

void Session::hold_output(bool held) const {
    run_.out_held_ = held;
}

bool Session::input_taken() const {
    int unread = 0;
    const int fd = run_.in_[1];
    // An empty `pending_` shows only that the pipe took the text; FIONREAD counts what the program
    // has not yet read from it. A closed pipe counts as taken.
    return run_.pending_.empty() &&
           (fd < 0 || (::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0));
}

bool Run::open_streams() {
    tty_ = options_.terminal || options_.in == Input::terminal || options_.out == Output::terminal;
    if (tty_) {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return false;
        termios mode{};
        ::tcgetattr(slave_, &mode);
        mode.c_oflag &= static_cast<tcflag_t>(~OPOST);  // bytes reach the test as written
        mode.c_lflag |= ECHO | ICANON | ISIG;
        ::tcsetattr(slave_, TCSANOW, &mode);
        // Taken after the modes are set, as the value to compare `lflag_after` with when a test
        // checks that the program restored them.
        result_.lflag_before = mode.c_lflag;
        set_nonblocking(master_);
    }
    if (options_.in == Input::bytes && ::pipe(in_) != 0) return false;
    if (options_.out == Output::pipe) {
        // A SOCK_SEQPACKET socket keeps the bounds of each write, where a pipe would run them
        // together.
        if (options_.out_writes ? ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, out_) != 0
                                : ::pipe(out_) != 0)
            return false;
    }
    // The flag belongs to the open file, not to the descriptor, so the child's copy on descriptor
    // 1 has it too.
    if (options_.out_nonblocking && out_[1] >= 0) set_nonblocking(out_[1]);
    if (options_.err_writes) {
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, err_) != 0) return false;
    } else if (!options_.err_to_out && ::pipe(err_) != 0) {
        return false;
    }
    // Close-on-exec is the sign of success: execv closes the child's end, and the parent reads the
    // end of the pipe with no text before it.
    if (::pipe2(setup_, O_CLOEXEC) != 0) return false;
    if (options_.job_control && ::pipe2(pid_, O_CLOEXEC) != 0) return false;
    return true;
}

void Run::close_all() {
    for (int* fd : {&master_, &slave_, &in_[0], &in_[1], &out_[0], &out_[1], &err_[0], &err_[1],
                    &setup_[0], &setup_[1], &pid_[0], &pid_[1]})
        close_fd(*fd);
}

void Run::child() {
    const int report = setup_[1];
    ::setsid();  // a session of its own: no controlling terminal unless given one
    // Only a session leader without a controlling terminal can take one, so setsid has to come
    // first.
    if (tty_ && ::ioctl(slave_, TIOCSCTTY, 0) != 0) setup_failed(report, "TIOCSCTTY");
    if (options_.in == Input::closed)
        ::close(0);
    else if (::dup2(options_.in == Input::bytes ? in_[0] : slave_, 0) < 0)
        setup_failed(report, "dup2");
    switch (options_.out) {
        case Output::pipe:
            if (::dup2(out_[1], 1) < 0) setup_failed(report, "dup2");
            break;
        case Output::terminal:
            if (::dup2(slave_, 1) < 0) setup_failed(report, "dup2");
            break;
        case Output::closed:
            ::close(1);
            break;
        case Output::file: {
            const int fd = ::open(options_.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) setup_failed(report, "open");
            // open returns the lowest free number. With standard input closed that is 0, which is
            // copied to 1 and closed again; if it is 1 already, closing it would lose the output.
            if (fd != 1) {
                ::dup2(fd, 1);
                ::close(fd);
            }
            break;
        }
    }
    // Must come after the switch: with `err_to_out` it copies whatever descriptor 1 has become.
    if (::dup2(options_.err_to_out ? 1 : err_[1], 2) < 0) setup_failed(report, "dup2");
    // Nothing else of the test process reaches the program.
    for (int fd : {in_[0], in_[1], out_[0], out_[1], err_[0], err_[1], master_, setup_[0], pid_[0]})
        if (fd > 2) ::close(fd);
    // The flag marks the descriptors instead of closing them, so `report` works until the exec.
    // The loop stands in where the system refuses the call.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // Comes after the output file is opened, so a relative `out_file` is taken from the test's own
    // directory.
    if (::chdir(options_.cwd.c_str()) != 0) setup_failed(report, "chdir");

    // Signals as a plain shell leaves them, then those the test ignores.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored signal stays ignored across exec, and go() ignores SIGPIPE before the fork, so
    // the program would inherit that.
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD})
        std::signal(sig, SIG_DFL);
    for (int sig : options_.ignored_signals) std::signal(sig, SIG_IGN);

    if (options_.user >= 0) {
        const auto id = static_cast<uid_t>(options_.user);
        // The groups change before the user, because after setuid the process may lack the right
        // to do it. One number serves as both user and group id.
        if (::setgroups(0, nullptr) != 0 && errno != EPERM) setup_failed(report, "setgroups");
        if (::setgid(static_cast<gid_t>(id)) != 0) setup_failed(report, "setgid");
        if (::setuid(id) != 0) setup_failed(report, "setuid");
    }
    if (options_.max_open_files > 0) {
        const auto n = static_cast<rlim_t>(options_.max_open_files);
        // Soft and hard limit are equal, so an unprivileged program cannot raise it. Descriptors
        // already open stay open.
        const rlimit limit{n, n};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) setup_failed(report, "setrlimit");
    }

    if (options_.job_control && tty_) {
        // The first child stays behind as a shell in the same session. Without it the program's
        // process group would be orphaned, and the system does not stop such a group on SIGTSTP.
        const pid_t program = ::fork();
        if (program < 0) setup_failed(report, "fork");
        if (program == 0) {
            // Into the terminal's foreground in a group of its own.
            ::setpgid(0, 0);
            // tcsetpgrp called from a background group raises SIGTTOU, which would stop the
            // process right here. The earlier handling is put back for the program.
            const auto old = std::signal(SIGTTOU, SIG_IGN);
            if (::tcsetpgrp(slave_, ::getpid()) != 0) setup_failed(report, "tcsetpgrp");
            std::signal(SIGTTOU, old);
            if (slave_ > 2) ::close(slave_);
            start_(report);
            ::_exit(127);
        }
        // The shell: tells the parent whom to signal, then passes the
        // program's end on as its own.
        ::close(report);
        // The shell's copy of `report` had to be closed before this; with it open, go() would wait
        // on the setup pipe for as long as the shell lives.
        if (::write(pid_[1], &program, sizeof program) != sizeof program) ::_exit(125);
        ::close(pid_[1]);
        int st = 0;
        // A stopped program does not end this wait, as WUNTRACED is not given. Death by a signal
        // is passed on as 128 plus its number, so go() gets the same status as without the shell.
        while (::waitpid(program, &st, 0) < 0 && errno == EINTR) {
        }
        ::_exit(status_of(st) < 0 ? 125 : status_of(st));
    }
    if (slave_ > 2) ::close(slave_);
    start_(report);
    ::_exit(127);
}

RunResult Run::go() {
    if (!open_streams()) {
        // The message is made before close_all, whose calls could change errno.
        result_.setup_error =
            std::string("cannot make the child's streams: ") + std::strerror(errno);
        close_all();
        return result_;
    }
    // The parent writes to a pipe whose reader may have ended.
    std::signal(SIGPIPE, SIG_IGN);
    std::fflush(nullptr);  // nothing buffered here is written twice
    const pid_t pid = ::fork();
    if (pid < 0) {
        result_.setup_error = std::string("fork: ") + std::strerror(errno);
        close_all();
        return result_;
    }
    if (pid == 0) child();

    // The child's ends must be closed here: a writing end left open in the parent would keep the
    // outputs from reaching their end, and in_[0] would hide that the program no longer reads.
    close_fd(in_[0]);
    close_fd(out_[1]);
    close_fd(err_[1]);
    close_fd(setup_[1]);
    close_fd(pid_[1]);
    // With no reader left, a later write raises SIGPIPE, or fails with EPIPE where that is
    // ignored.
    if (options_.out_limit == 0) close_fd(out_[0]);

    // The setup pipe closes when the program starts (or the function is
    // called); a text on it says what failed before.
    while (drain(setup_[0], result_.setup_error)) {
    }
    pid_t program = pid;
    if (pid_[0] >= 0) {
        pid_t grandchild = -1;
        // Blocks until the shell has written the id. If the pipe ends without one, the child
        // itself is taken as the program.
        if (::read(pid_[0], &grandchild, sizeof grandchild) == sizeof grandchild)
            program = grandchild;
    }
    int wstatus = 0;
    if (!result_.setup_error.empty()) {
        ::waitpid(pid, &wstatus, 0);
        close_all();
        return result_;
    }

    // drain stops at EAGAIN; on a blocking pipe it would hang whenever the program is silent. The
    // setup pipe above was left blocking for just that wait.
    if (in_[1] >= 0) set_nonblocking(in_[1]);
    if (out_[0] >= 0) set_nonblocking(out_[0]);
    if (err_[0] >= 0) set_nonblocking(err_[0]);
    pending_ = options_.input;
    input_open_ = options_.input_from_watch;
    // With no input to come, the program reads end of file at once.
    if (pending_.empty() && !input_open_) close_fd(in_[1]);

    const auto deadline = Clock::now() + options_.timeout;
    Session session(*this, program, deadline);
    bool exited = false;
    while (!exited) {
        // The 5 ms limit of the poll keeps the watch function and the exit check running when
        // nothing arrives. The input is polled only with text to write, since a pipe with room is
        // ready at once and the loop would spin.
        pollfd fds[4] = {{out_held_ ? -1 : out_[0], POLLIN, 0},
                         {err_[0], POLLIN, 0},
                         {master_, POLLIN, 0},
                         {pending_.empty() ? -1 : in_[1], POLLOUT, 0}};
        ::poll(fds, 4, 5);
        read_outputs();
        if (master_ >= 0) drain(master_, result_.terminal);
        if (in_[1] >= 0 && !pending_.empty() &&
            (fds[3].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t n =
                ::write(in_[1], pending_.data(), std::min<std::size_t>(pending_.size(), 4096));
            if (n > 0) pending_.erase(0, static_cast<std::size_t>(n));
            // Such as EPIPE when the program has closed its input: feeding ends, and the run goes
            // on without it.
            if (n < 0 && errno != EAGAIN) close_fd(in_[1]);
        }
        if (in_[1] >= 0 && pending_.empty() && !input_open_) close_fd(in_[1]);
        // Called after the reading and before the exit check, so it runs at least once even for a
        // program that ends immediately.
        if (options_.watch) options_.watch(session);
        exited = ::waitpid(pid, &wstatus, WNOHANG) == pid;
        if (!exited && Clock::now() > deadline) {
            result_.timed_out = true;
            // Under job control the program is the shell's child, and killing the shell alone
            // would leave it running.
            if (program != pid) ::kill(program, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            exited = true;
        }
    }
    // What the program wrote before it ended.
    const auto drain_until = Clock::now() + std::chrono::seconds(2);
    // Output still held would not be read below, and the loop would use up its whole time.
    out_held_ = false;
    // Ends when both outputs are closed. The two seconds bound the wait when a process the program
    // left behind still holds a writing end.
    while ((out_[0] >= 0 || err_[0] >= 0) && Clock::now() < drain_until) {
        pollfd fds[2] = {{out_[0], POLLIN, 0}, {err_[0], POLLIN, 0}};
        ::poll(fds, 2, 10);
        read_outputs();
    }
    if (master_ >= 0) {
        drain(master_, result_.terminal);
        termios after{};
        ::tcgetattr(slave_, &after);
        result_.lflag_after = after.c_lflag;
    }
    result_.status = status_of(wstatus);
    close_all();
    return result_;
}

namespace {

// Reads what `fd`, a SOCK_SEQPACKET socket, holds now: one read, one write
// of the program's. False at its end.
bool drain_packets(int fd, std::string& into, std::vector<std::string>& writes) {
    // Static, so calls share it and must not overlap in two threads. A read drops the part of a
    // packet that does not fit in its 131072 bytes.
    static char packet[1 << 17];
    for (;;) {
        const ssize_t n = ::read(fd, packet, sizeof packet);
        if (n > 0) {
            writes.emplace_back(packet, static_cast<std::size_t>(n));
            into.append(packet, static_cast<std::size_t>(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

}  // namespace

// Standard output and error: what can be read of them now.
void Run::read_outputs() {
    if (out_[0] >= 0 && !out_held_) {
        // `out_limit` applies to the pipe alone; packets are kept whole.
        const bool more = options_.out_writes
                              ? drain_packets(out_[0], result_.out, result_.out_writes)
                              : drain(out_[0], result_.out, options_.out_limit);
        if (!more) close_fd(out_[0]);
    }
    if (err_[0] < 0) return;
    const bool more = options_.err_writes ? drain_packets(err_[0], result_.err, result_.err_writes)
                                          : drain(err_[0], result_.err);
    if (!more) close_fd(err_[0]);
}

RunResult run_program(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> strings{options.program.empty() ? std::string(ZEPHIN_BINARY)
                                                             : options.program};
    strings.insert(strings.end(), args.begin(), args.end());
    // The pointers lead into `strings`, which must not change from here on; execv needs the null
    // pointer as the end mark.
    std::vector<char*> argv;
    for (std::string& a : strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    Run run(options, [&](int report) {
        ::execv(argv[0], argv.data());
        // Reached only when execv has failed, as it does not return otherwise.
        setup_failed(report, "execv");
    });
    return run.go();
}

RunResult run_function(const std::function<int()>& body, const RunOptions& options) {
    Run run(options, [&](int report) {
        ::close(report);  // started
        const int status = body();
        // _exit does not flush stdio buffers, so output that `body` left there would be lost.
        std::fflush(nullptr);
        ::_exit(status);
    });
    return run.go();
}

// Brings a program to a halt on a full output before it gets the rest of its input. The options
// need `input_from_watch`, or an empty input is closed before the first call.
std::function<void(Session&)> fill_then_drain(std::string first, std::string rest) {
    enum class Step { start, filling, done };
    // Shared, because std::function may copy the lambda and the copies must agree on the step. It
    // ends at `done`, so a second run needs a new function.
    auto step = std::make_shared<Step>(Step::start);
    return [step, first = std::move(first), rest = std::move(rest)](Session& session) {
        if (*step == Step::start) {
            session.hold_output(true);
            session.give(first);
            *step = Step::filling;
        } else if (*step == Step::filling && session.input_taken() && session.state() == 'S') {
            session.hold_output(false);
            session.give(rest);
            session.end_input();
            *step = Step::done;
        }
    };
}

RunResult run_zephin(const std::vector<std::string>& args, std::string_view input,
                     const std::string& cwd) {
    RunOptions options;
    options.cwd = cwd;
    options.input = std::string(input);
    return run_program(args, options);
}

}  // namespace fixture

/*
 * Starts bash with no start-up files on a pseudo-terminal of its own and collects what it shows in
 * one growing buffer, shown_. waitFor searches that buffer from a mark that moves past each match,
 * reading more from the non-blocking master until the text appears. Because of that mark,
 * successive waits see the output in order and never match the same bytes twice. prompt() is two
 * such waits, first for the prompt marker and then for the "@ " after the status. run() types a
 * line and waits for the next prompt, and the constructor waits for the first prompt to set
 * started_.
 */
#include "ptyshell.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// PS1 puts a newline before this marker and the last command's status followed by "@ " after it,
// and prompt() splits the output on those two pieces.
constexpr char kPrompt[] = "@prompt ";

} // namespace

PtyShell::PtyShell(const QString &home)
{
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty())
        return;
    // Everything the child needs is made before the fork: after it only
    // exec-safe calls.
    const QByteArray program = QFile::encodeName(bash);
    const QByteArray homeDir = QFile::encodeName(home);
    // The child gets only this environment. TERM=dumb and INPUTRC=/dev/null leave readline with no
    // terminal capabilities and no key bindings from the user's files, and HISTFILE keeps history
    // under `home`.
    const QByteArrayList environment {
        "PATH=" + qgetenv("PATH"), "HOME=" + homeDir, "HISTFILE=" + homeDir + "/.bash_history",
        "TERM=dumb", "INPUTRC=/dev/null", "LC_ALL=C", "PS1=\\n" + QByteArray(kPrompt) + "$?@ ", "PS2=> "};
    const QByteArrayList arguments {program, "--norc", "--noprofile", "-i"};
    // argv and envp point into the QByteArrays above, so those must stay alive until execve; the
    // child has its own copy of that memory after the fork.
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const QByteArray &variable : environment)
        envp.push_back(const_cast<char *>(variable.constData()));
    envp.push_back(nullptr);

    // Wide enough that no typed line wraps or scrolls.
    winsize size {};
    size.ws_row = 50;
    size.ws_col = 500;
    // forkpty makes the child a session leader with the slave as its controlling terminal, which
    // is what gives bash job control and lets Ctrl-C and Ctrl-Z reach it.
    const pid_t child = ::forkpty(&master_, nullptr, nullptr, &size);
    // The child calls only execve, then _exit(127) if that fails, so no destructors or Qt state of
    // the parent run a second time.
    if (child == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (child < 0) {
        master_ = -1;
        return;
    }
    shell_ = child;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // This waits up to the default 20 s for the first prompt.
    started_ = prompt().has_value();
}

PtyShell::~PtyShell()
{
    // Closing the master hangs up the shell's terminal. The child is then checked every 20 ms and
    // reaped; if it is still there after 10 s, it is killed with SIGKILL and reaped.
    if (master_ >= 0)
        ::close(master_); // the shell sees its terminal hang up
    // shell_ stays -1 when bash was not found or the fork failed, so there is no child to wait
    // for.
    if (shell_ <= 0)
        return;
    QElapsedTimer clock;
    clock.start();
    while (::waitpid(shell_, nullptr, WNOHANG) == 0) {
        if (clock.elapsed() > 10000) {
            ::kill(shell_, SIGKILL);
            ::waitpid(shell_, nullptr, 0);
            return;
        }
        ::usleep(20000);
    }
}

void PtyShell::type(const QByteArray &keys)
{
    qsizetype done = 0;
    // Nothing is written when the master never opened. A hard write error drops the rest of the
    // keys, while EAGAIN or EINTR waits up to 100 ms for room.
    while (master_ >= 0 && done < keys.size()) {
        const ssize_t n = ::write(master_, keys.constData() + done, size_t(keys.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd p {master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

std::optional<QByteArray> PtyShell::waitFor(const QByteArray &text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Searching from mark_ rather than from the start means text shown before the last match
        // cannot satisfy this wait.
        const qsizetype at = shown_.indexOf(text, mark_);
        if (at >= 0) {
            // The result runs from mark_ to the end of the match. For example, with mark_ at 10
            // and an 8-byte text found at 20, it is bytes 10 to 27, and mark_ becomes 28.
            const QByteArray seen = shown_.mid(mark_, at + text.size() - mark_);
            mark_ = at + text.size();
            return seen;
        }
        const qint64 left = timeoutMs - clock.elapsed();
        if (master_ < 0 || left <= 0)
            return std::nullopt;
        pollfd p {master_, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        char buffer[4096];
        // A read of 0 or a hard error means the shell's side is gone; EAGAIN or EINTR only loops
        // back to the search.
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0)
            shown_.append(buffer, n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return std::nullopt; // the shell is gone
    }
}

std::optional<PtyShell::Prompt> PtyShell::prompt(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const std::optional<QByteArray> before = waitFor(kPrompt, timeoutMs);
    if (!before)
        return std::nullopt;
    // The status wait gets what is left of the budget, at least 1 ms, so the two waits together
    // stay close to timeoutMs.
    const std::optional<QByteArray> status = waitFor("@ ", int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
    if (!status)
        return std::nullopt;
    bool ok = false;
    // The status text ends in "@ ", so "0@ " gives 0; anything that is not a number gives -1.
    const int value = status->chopped(2).toInt(&ok);
    // `before` drops the marker but keeps the echoed line, the command's output and the newline
    // PS1 puts ahead of the marker.
    return Prompt {before->chopped(qsizetype(sizeof kPrompt - 1)), ok ? value : -1};
}

std::optional<PtyShell::Prompt> PtyShell::run(const QByteArray &line, int timeoutMs)
{
    // The newline ends the line as Enter would.
    type(line + '\n');
    return prompt(timeoutMs);
}

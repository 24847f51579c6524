#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

// An interactive bash on a pseudo-terminal of its own, as a user has it in a
// terminal window: job control, a cooked line with echo, Ctrl-C and Ctrl-Z.
// The test types into it and reads what the terminal shows. No start-up
// files are read, history goes to `home`, and the prompt is
// "\n@prompt <status of the last command>@ ", so it is told from anything
// typed or printed.
class PtyShell {
public:
    explicit PtyShell(const QString &home);
    ~PtyShell();
    PtyShell(const PtyShell &) = delete;
    PtyShell &operator=(const PtyShell &) = delete;

    // The shell runs and showed its first prompt.
    bool started() const { return started_; }

    // Bytes as typed at the keyboard ("\x03" is Ctrl-C).
    void type(const QByteArray &keys);
    // What the terminal showed from the last thing waited for up to and
    // including `text`; nothing when `text` did not come within `timeoutMs`.
    std::optional<QByteArray> waitFor(const QByteArray &text, int timeoutMs = 20000);
    // The next prompt: what came before it, and the status it shows.
    struct Prompt {
        QByteArray before;
        int status = -1;
    };
    std::optional<Prompt> prompt(int timeoutMs = 20000);
    // One command line typed and its prompt waited for.
    std::optional<Prompt> run(const QByteArray &line, int timeoutMs = 20000);

    // Everything the terminal showed so far, for failure messages.
    const QByteArray &shown() const { return shown_; }

private:
    int master_ = -1;
    pid_t shell_ = -1;
    bool started_ = false;
    QByteArray shown_;
    qsizetype mark_ = 0; // where the next wait starts looking
};

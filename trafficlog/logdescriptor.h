#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The file a traffic log goes to, as the system hands it over: writes that
// never wait (a pipe whose reader is slow takes what fits and says so), and
// a way to take back the head of a line a full disk cut off. How that is
// done differs by system: one file each.
class LogDescriptor {
public:
    struct Written {
        qsizetype bytes = 0;  // taken, from the start of what was given
        bool later = false;   // nothing more fits now: try again later
        QString error;        // the write failed (the system's words), or empty
    };

    // Opens for appending, creating the file when missing. Never waits: a
    // FIFO that no program reads is refused, as writing to it would hang.
    // Null with the reason in `error` on failure.
    static std::unique_ptr<LogDescriptor> Open(const QString &path, QString *error);
    virtual ~LogDescriptor() = default;

    virtual Written Write(const char *data, qsizetype size) = 0;
    // Removes the last `bytes` bytes written, where the file can be cut (a
    // file on a disk; not a pipe, whose reader has them already).
    virtual void CutBack(qsizetype bytes) = 0;
    // Waits at most `ms` for room to write; false when the wait ended
    // without room (or was interrupted by a signal).
    virtual bool WaitForRoom(int ms) = 0;
};

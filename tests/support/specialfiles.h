#pragma once

#include <QPair>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// What a file dialog or a command line can name besides a regular file, made
// inside a test's own temporary folder (never the real /dev), and a full
// disk, for the tests of reading and saving files. Windows has none of them
// (specialfiles_windows.cpp says why for each).
namespace SpecialFiles {

bool IsRoot();

// Each returns an empty string when made, otherwise why not (for QSKIP).
QString MakeFifo(const QString &path);
// A character device node with /dev/null's numbers: needs root.
QString MakeNullDevice(const QString &path);
// A Unix socket bound at `path`; its descriptor is left open until the
// process ends (a listening socket is not needed: the name is what counts).
QString MakeSocket(const QString &path);

// A symbolic link at `path` to `target`, one that opening `path` follows.
QString MakeSymLink(const QString &target, const QString &path);

// The system's words, as the file messages give them, for a file that is
// not there and for a folder on the way that is not.
QString NoSuchFileText();
QString NoSuchFolderText();

// What is at `path`, not following a link: its type and, for a device, its
// numbers; {0, 0} when nothing is.
QPair<quint32, quint64> Identity(const QString &path);

} // namespace SpecialFiles

// A small tmpfs mounted on a folder of its own (as root only), for a disk
// that is full. Unmounted again on destruction.
class FullDisk {
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // Empty when mounted; otherwise why not (not root, no mount allowed).
    QString unavailable() const { return unavailable_; }
    QString path() const { return path_; }
    QString filePath(const QString &name) const { return path_ + QLatin1Char('/') + name; }
    // Takes all the space left, so that the next write of a block fails with
    // ENOSPC. Files written before stay as they are.
    bool fill();

private:
    QString path_;
    QString unavailable_;
    bool mounted_ = false;
};

// A hang guard for a FIFO that nobody writes to: once `seconds` have passed,
// the guard opens the FIFO's writing end whenever a reader waits on it, so a
// reader stuck in open() is let go and the test fails instead of hanging.
class FifoHangGuard {
public:
    explicit FifoHangGuard(const QString &fifo, int seconds = 30);
    ~FifoHangGuard();
    FifoHangGuard(const FifoHangGuard &) = delete;
    FifoHangGuard &operator=(const FifoHangGuard &) = delete;

    // Whether a reader had to be let go.
    bool fired() const { return fired_; }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

/*
 * Plays count boards on pseudo-terminal pairs from one background thread, which the constructor
 * starts and the destructor stops. Serve polls every master side and appends what arrives to that
 * terminal's heard_. For each complete query it finds, Serve counts it in asked_ and writes a
 * fixed reply once the count reaches answerAt. paths gives the slave sides for the program under
 * test to open.
 */
#include "boardfarm.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

BoardFarm::BoardFarm(int count, int answerAt)
    : answerAt_(answerAt), heard_(size_t(count)), asked_(size_t(count), 0)
{
    for (int i = 0; i < count; ++i) {
        ptys_.push_back(std::make_unique<PtyPair>());
        // Not handed down to a program started meanwhile: its files are its own.
        for (const int fd : {ptys_.back()->masterFd(), ptys_.back()->slaveFd()})
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    thread_ = std::thread([this] { Serve(); });
}

BoardFarm::~BoardFarm()
{
    // Serve checks stop_ once per pass, and its poll returns within 20 ms, so the join waits about
    // that long.
    stop_.store(true);
    thread_.join();
}

QStringList BoardFarm::paths() const
{
    QStringList paths;
    for (const auto &pty : ptys_)
        paths << pty->slavePath();
    return paths;
}

void BoardFarm::Serve()
{
    static const QByteArray query = "QX1#";
    std::vector<pollfd> polled;
    for (const auto &pty : ptys_)
        polled.push_back({pty->masterFd(), POLLIN, 0});
    while (!stop_.load()) {
        // A timeout or a poll error simply starts another pass, so stop_ is checked again.
        if (::poll(polled.data(), polled.size(), 20) <= 0)
            continue;
        for (size_t i = 0; i < polled.size(); ++i) {
            if (!(polled[i].revents & POLLIN))
                continue;
            char buffer[256];
            const ssize_t n = ::read(polled[i].fd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            heard_[i].append(buffer, qsizetype(n));
            // Several queries in one read are each counted. The text up to and including each
            // query is dropped, and a partial query is kept for the next read.
            for (qsizetype at = heard_[i].indexOf(query); at >= 0; at = heard_[i].indexOf(query)) {
                heard_[i].remove(0, at + query.size());
                // With answerAt 3, the first two queries on a terminal go unanswered, and every
                // later query gets the reply.
                if (++asked_[i] >= answerAt_)
                    ptys_[i]->write("MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020");
            }
        }
    }
}

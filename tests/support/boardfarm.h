#pragma once

// Boards on pseudo-terminals, as many as asked (hundreds), played by one
// thread: each is silent to its first system parameters queries, as a board
// at another line setting is, and answers from the `answerAt`th on with a
// clean reply. For scans of many ports, where a simulator per port would
// cost more than the program under test.

#include "ptypair.h"

#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class BoardFarm {
public:
    BoardFarm(int count, int answerAt);
    ~BoardFarm();
    BoardFarm(const BoardFarm &) = delete;
    BoardFarm &operator=(const BoardFarm &) = delete;

    // The terminals' paths, the boards' ports.
    QStringList paths() const;

private:
    void Serve();

    std::vector<std::unique_ptr<PtyPair>> ptys_;
    int answerAt_;
    std::vector<QByteArray> heard_; // per terminal, what came after its last query
    std::vector<int> asked_;        // per terminal, the queries so far
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

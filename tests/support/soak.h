#pragma once

// A long run of the real window against vmux-sim over a pseudo-terminal,
// with the simulator's random line faults on. Each exchange picks a command
// family, puts random values into the panel (now and then ones the device
// must refuse), presses the button, waits until the line is quiet and then
// checks: the reply, which controls the exchange wrote, the device's state
// against a model of it, and, for read-backs, the controls against that
// state. Shared by bench_soak (thousands of exchanges) and tst_soak (a few
// dozen).

#include "recorder.h"
#include "simprogram.h"
#include "tform1.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <functional>
#include <random>

namespace soak {

enum class Family {
    CommunicationQuery,
    OperationMode,
    Port,
    Timeout,
    SystemParameters,
    MeterCommandSet,
    MeterCommandQuery,
    HeaderSet,
    HeaderQuery,
    BoardIdentity,
};
inline constexpr int FamilyCount = 10;
const char *FamilyName(Family family);

// What reached the panel for one command, told apart by what arrived: the
// simulator does not say which fault it picked. A reply that came whole but
// late counts as delayed; the late threshold is an estimate (see soak.cpp).
enum class Outcome { Clean, Delayed, Split, Nul, Noise, Silence, Other };
inline constexpr int OutcomeCount = 7;
const char *OutcomeName(Outcome outcome);
// Clean and delayed replies arrive exactly as the device sent them.
inline bool Intact(Outcome outcome) { return outcome == Outcome::Clean || outcome == Outcome::Delayed; }

struct Options {
    int exchanges = 50;
    unsigned seed = 1;
    int faultPercent = 20;
    QList<Family> families; // empty: all ten
};

struct Figures {
    std::array<int, FamilyCount> exchanges {};
    std::array<int, OutcomeCount> outcomes {};
    int settled = 0;          // reply arrived intact
    int disturbed = 0;        // reply corrupted or missing
    int requeries = 0;        // read-backs asked again with faults off
    int refusedSettings = 0;  // settings the device was meant to answer ERR
    int errorBoxes = 0;       // conversion errors shown for disturbed replies
    int strayChunks = 0;      // bytes that came between exchanges
    int mismatches = 0;
    QStringList mismatchTexts; // the first few, for the report
    long rssAfter200KiB = -1;
    long rssLastKiB = -1;
    long heapAfter200 = -1;
    long heapLast = -1;
    long simRssAfter200KiB = -1;
    long simRssLastKiB = -1;
    qint64 elapsedMs = 0;
};

// The device's settings as the simulator's `state` line gives them, every
// value kept as the text it has there.
struct DeviceModel {
    QByteArray mode;
    std::array<QByteArray, 4> ports;    // master, A, B, C: three digits each
    std::array<QByteArray, 3> timeouts; // three digits each
    std::array<QByteArray, 9> enable;
    std::array<QByteArray, 9> payload;
    std::array<QByteArray, 9> header;   // six characters
    QByteArray boardSerial;
    QByteArray inspector;
    bool valid = false;

    static DeviceModel parse(const QByteArray &stateLine);
    bool operator==(const DeviceModel &) const = default;
    // Names of the values that differ, for a mismatch report.
    QStringList differences(const DeviceModel &other) const;

    // What the device answers to the read-backs, laid out by the
    // simulator's own reply builders.
    QByteArray systemParametersReply() const;
    QByteArray meterCommandReply(int slot) const;
    QByteArray responseHeaderReply(int slot) const;
};

class Soak {
public:
    explicit Soak(const Options &options);
    Soak(const Soak &) = delete;
    Soak &operator=(const Soak &) = delete;

    // The simulator started and the panel's link is open on it.
    bool ready() const { return ready_; }

    // Runs options.exchanges exchanges; `progress` is called after each one.
    void run(const std::function<void(int done)> &progress = {});
    // One exchange of the given family (the next one of the plan when none).
    void runOne();
    void runOne(Family family);

    const Figures &figures() const { return figures_; }
    SimProgram &sim() { return sim_; }
    TForm1 &form() { return form_; }

private:
    struct Plan;
    struct Chunk {
        QByteArray bytes;
        qint64 atMs = 0;
    };
    using Snapshot = QMap<QString, QString>;

    Family nextFamily();
    Plan prepare(Family family);
    void scramble(const Plan &plan);
    Outcome exchange(const Plan &plan);
    Outcome classify(const QByteArray &expected, qint64 sentAtMs) const;
    void checkWrites(const Plan &plan, const Snapshot &before, const Snapshot &after);
    bool checkReadBack(const Plan &plan, const char *when);
    void requery(const Plan &plan);
    void checkDevice(const Plan &plan);
    void mismatch(Family family, const QString &text);
    Snapshot snapshot() const;
    void sampleMemory(long &rss, long &heap, long &simRss) const;

    Options options_;
    std::mt19937 random_;
    SimProgram sim_;
    MessageRecorder recorder_;
    TForm1 form_;
    bool ready_ = false;
    bool randomOn_ = false; // the simulator's random faults, and with them its delays

    DeviceModel model_;
    QList<Chunk> chunks_;
    qsizetype consumed_ = 0; // chunks_ taken by the exchange that ended last
    bool inExchange_ = false;
    QElapsedTimer clock_;
    QList<Family> order_;
    int index_ = 0;
    unsigned reseeds_ = 0;
    Figures figures_;
};

} // namespace soak

#include "soak.h"

#include "controls.h"
#include "device.h"
#include "memory.h"
#include "slotbuttons.h"
#include "tcomm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace soak {

namespace {

// The longest a reply can take to show: the simulator's longest random
// delay (1500 ms), the link's 100 ms of quiet that ends a chunk and the
// window's 300 ms wait, with room for a loaded machine. Nothing by then is
// silence.
constexpr int kFirstChunkMs = 3000;
// The same with the random faults off (a re-query, or a run without them):
// no delay but the machine's own, with as much room for load as above.
// Silence is the only case that waits this long.
constexpr int kFirstChunkUndelayedMs = 1500;
// After a reply that did not come as expected, the line counts as quiet
// when nothing more arrived for this long: the longest split pause (600 ms),
// the 100 ms chunk end and the 300 ms wait.
constexpr int kQuietMs = 1200;
// An undisturbed reply shows about 400 ms after the press (100 ms chunk end,
// 300 ms wait); the shortest random delay is 50 ms. Later than this, a whole
// reply is counted as delayed.
constexpr qint64 kLateMs = 440;
constexpr int kTickMs = 2000;
constexpr int kKeptMismatchTexts = 20;

constexpr char kPortSuffix[4] = {'Z', 'A', 'B', 'C'};
constexpr const char *kPortButtons[4] = {"Button9", "Button8", "Button10", "Button48"};
constexpr const char *kPortKeys[4] = {"BAZ", "BAA", "BAB", "BAC"};
constexpr const char *kTimeoutFields[3] = {"Edit1", "Edit2", "Edit3"};
constexpr const char *kTimeoutButtons[3] = {"Button50", "Button51", "Button52"};
constexpr const char *kTimeoutKeys[3] = {"OTM", "RTM", "ODM"};

QString PortList(const char *stem, int port) { return QLatin1String(stem) + QLatin1Char(kPortSuffix[port]); }
QString SlotName(const char *stem, int slot) { return QLatin1String(stem) + QString::number(slot); }
QString HeaderName(int slot, int field) { return QStringLiteral("COMBY%1%2").arg(slot).arg(field); }

QByteArray ZeroFilled(long long value, int width)
{
    QByteArray text = QByteArray::number(value < 0 ? -value : value);
    if (text.size() < width)
        text.prepend(QByteArray(width - text.size(), '0'));
    return value < 0 ? "-" + text : text;
}

// The controls a system parameters reply may write.
QStringList SystemControls()
{
    QStringList names {QStringLiteral("ComboBox7")};
    for (int port = 0; port < 4; ++port)
        for (const char *stem : {"BOAD", "ODD", "STOP"})
            names << PortList(stem, port);
    for (const char *field : kTimeoutFields)
        names << QLatin1String(field);
    return names;
}

// The slot a reply text names, found as the panel finds it: the first
// marker with ":" after the slot character counts, even when that character
// is no slot; 0 when it names none.
int NamedSlot(const QByteArray &text, const QByteArray &marker)
{
    for (qsizetype at = 0; at + 6 < text.size(); ++at) {
        if (text.mid(at, marker.size()) == marker && text[at + 6] == ':') {
            const char slot = text[at + 5];
            return slot >= '1' && slot <= '9' ? slot - '0' : 0;
        }
    }
    return 0;
}

QString Printable(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\')
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return text;
}

} // namespace

const char *FamilyName(Family family)
{
    static constexpr const char *names[FamilyCount] = {
        "communication query", "operation mode set", "port set",     "timeout set",
        "system params query", "meter command set",  "meter command query", "header set",
        "header query",        "board identity set",
    };
    return names[int(family)];
}

const char *OutcomeName(Outcome outcome)
{
    static constexpr const char *names[OutcomeCount] = {"clean", "delayed", "split", "nul",
                                                        "noise", "silence", "other"};
    return names[int(outcome)];
}

DeviceModel DeviceModel::parse(const QByteArray &stateLine)
{
    DeviceModel model;
    if (!stateLine.startsWith("state "))
        return model;
    QSet<QByteArray> seen;
    for (const QByteArray &token : stateLine.mid(6).split(' ')) {
        const qsizetype colon = token.indexOf(':');
        if (colon < 0)
            return model;
        const QByteArray key = token.left(colon);
        const QByteArray value = token.mid(colon + 1);
        seen.insert(key);
        if (key == "MOD") {
            model.mode = value;
        } else if (key == "PCBSN") {
            const QList<QByteArray> parts = value.split(',');
            if (parts.size() != 2)
                return model;
            model.boardSerial = parts[0];
            model.inspector = parts[1];
        } else if (key.size() == 4 && key.startsWith("COM") && key[3] >= '1' && key[3] <= '9') {
            const int slot = key[3] - '1';
            const QList<QByteArray> parts = value.split(',');
            if (parts.size() != 3)
                return model;
            model.enable[slot] = parts[0];
            model.payload[slot] = parts[1];
            model.header[slot] = parts[2];
        } else {
            bool known = false;
            for (int port = 0; port < 4; ++port)
                if (key == kPortKeys[port]) {
                    model.ports[port] = value;
                    known = true;
                }
            for (int t = 0; t < 3; ++t)
                if (key == kTimeoutKeys[t]) {
                    model.timeouts[t] = value;
                    known = true;
                }
            if (!known)
                return model;
        }
    }
    model.valid = seen.size() == 1 + 4 + 3 + 9 + 1;
    return model;
}

QStringList DeviceModel::differences(const DeviceModel &other) const
{
    QStringList out;
    auto compare = [&](const QString &name, const QByteArray &mine, const QByteArray &theirs) {
        if (mine != theirs)
            out << QStringLiteral("%1 %2 (expected %3)").arg(name, QString::fromLatin1(theirs), QString::fromLatin1(mine));
    };
    compare(QStringLiteral("MOD"), mode, other.mode);
    for (int port = 0; port < 4; ++port)
        compare(QLatin1String(kPortKeys[port]), ports[port], other.ports[port]);
    for (int t = 0; t < 3; ++t)
        compare(QLatin1String(kTimeoutKeys[t]), timeouts[t], other.timeouts[t]);
    for (int k = 0; k < 9; ++k) {
        compare(QStringLiteral("COM%1 enable").arg(k + 1), enable[k], other.enable[k]);
        compare(QStringLiteral("COM%1 payload").arg(k + 1), payload[k], other.payload[k]);
        compare(QStringLiteral("COM%1 header").arg(k + 1), header[k], other.header[k]);
    }
    compare(QStringLiteral("PCBSN"), boardSerial + "," + inspector, other.boardSerial + "," + other.inspector);
    return out;
}

namespace {

// The model as the simulator keeps it, so that the replies expected come
// from the simulator's own reply builders.
vmuxsim::DeviceState AsDeviceState(const DeviceModel &model)
{
    auto digit = [](const QByteArray &text, int at) { return at < text.size() ? text[at] - '0' : -1; };
    vmuxsim::DeviceState state;
    state.mode = model.mode.toInt();
    for (int port = 0; port < 4; ++port)
        state.ports[port] = {digit(model.ports[port], 0), digit(model.ports[port], 1), digit(model.ports[port], 2)};
    for (int t = 0; t < 3; ++t)
        state.timeouts[t] = model.timeouts[t].toInt();
    for (int k = 0; k < 9; ++k) {
        vmuxsim::Slot &slot = state.meterSlots[k];
        slot.enable = model.enable[k].toInt();
        slot.payload = model.payload[k].toStdString();
        for (int i = 0; i < 3; ++i)
            slot.header[i] = model.header[k].mid(2 * i, 2).toStdString();
    }
    state.boardSerial = model.boardSerial.toStdString();
    state.inspector = model.inspector.toStdString();
    return state;
}

QByteArray FromStd(const std::string &text) { return QByteArray::fromStdString(text); }

} // namespace

QByteArray DeviceModel::systemParametersReply() const
{
    return FromStd(vmuxsim::systemParametersReply(AsDeviceState(*this)));
}

QByteArray DeviceModel::meterCommandReply(int slot) const
{
    return FromStd(vmuxsim::meterCommandReply(AsDeviceState(*this), slot));
}

QByteArray DeviceModel::responseHeaderReply(int slot) const
{
    return FromStd(vmuxsim::responseHeaderReply(AsDeviceState(*this), slot));
}

// One exchange as planned before the press: the button, what the device
// must answer, what the panel must hold afterwards and what the device's
// settings must be.
struct Soak::Plan {
    Family family = Family::CommunicationQuery;
    QString button;
    QByteArray expected;
    qint32 kind = ReplyKind::Plain;
    int slot = 0;
    bool refused = false;
    DeviceModel after;

    bool readBack() const { return ReplyKind::IsReadBack(kind); }
};

Soak::Soak(const Options &options)
    : options_(options),
      random_(options.seed),
      sim_({QStringLiteral("--random"), QString::number(options.faultPercent), QStringLiteral("--seed"),
            QString::number(options.seed)}),
      randomOn_(options.faultPercent > 0)
{
    if (options_.families.isEmpty())
        for (int f = 0; f < FamilyCount; ++f)
            options_.families << Family(f);
    if (sim_.path.isEmpty())
        return;
    // Every chunk the link delivers, also those the panel drops, with the
    // moment the panel had taken it (this runs after the window's handler).
    QObject::connect(form_.Comm1, &TComm::OnReceiveData, &form_,
                     [this](TComm *, const char *buffer, quint16 length) {
                         chunks_.append({QByteArray(buffer, length), clock_.elapsed()});
                     });
    Find<QComboBox>(form_, "SPREALCOM")->setEditText(sim_.link);
    Find<QPushButton>(form_, "Button1")->click();
    model_ = DeviceModel::parse(sim_.control("state"));
    ready_ = form_.PortOpen && model_.valid && recorder_.shown.isEmpty();
    clock_.start();
}

void Soak::run(const std::function<void(int)> &progress)
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; i < options_.exchanges; ++i) {
        runOne();
        if (progress)
            progress(i + 1);
    }
    sampleMemory(figures_.rssLastKiB, figures_.heapLast, figures_.simRssLastKiB);
    figures_.elapsedMs += elapsed.elapsed();
}

Family Soak::nextFamily()
{
    // Rounds of every family once, each round in a new random order: equal
    // counts, varied neighbours.
    if (order_.isEmpty()) {
        order_ = options_.families;
        std::shuffle(order_.begin(), order_.end(), random_);
    }
    return order_.takeFirst();
}

void Soak::runOne() { runOne(nextFamily()); }

void Soak::runOne(Family family)
{
    ++index_;
    ++figures_.exchanges[int(family)];
    const Plan plan = prepare(family);
    if (plan.refused)
        ++figures_.refusedSettings;
    if (plan.readBack())
        scramble(plan);

    const Snapshot before = snapshot();
    const Outcome outcome = exchange(plan);
    ++figures_.outcomes[int(outcome)];
    checkWrites(plan, before, snapshot());
    checkDevice(plan);

    const QString memo = Find<QPlainTextEdit>(form_, "Memo8")->toPlainText();
    if (Intact(outcome)) {
        ++figures_.settled;
        for (const auto &shown : recorder_.shown)
            mismatch(family, QStringLiteral("box \"%1\" after an intact reply").arg(shown.second));
        if (memo != QString::fromLatin1(plan.expected) || form_.exchange().replyText() != plan.expected)
            mismatch(family, QStringLiteral("reply %1 shown as \"%2\"").arg(Printable(plan.expected), memo));
        const qint32 pending = plan.readBack() ? ReplyKind::Idle : plan.kind;
        if (form_.exchange().pendingReply() != pending)
            mismatch(family, QStringLiteral("PendingReply %1, expected %2").arg(form_.exchange().pendingReply()).arg(pending));
        if (plan.readBack())
            checkReadBack(plan, "after an intact reply");
    } else {
        ++figures_.disturbed;
        // A cut or soiled read-back may fail to convert; nothing else may show.
        for (const auto &shown : recorder_.shown) {
            if (shown.first == Dialogs::Kind::Error && shown.second.contains(QLatin1String("is not a valid integer value")))
                ++figures_.errorBoxes;
            else
                mismatch(family, QStringLiteral("box \"%1\" after a %2 reply").arg(shown.second, OutcomeName(outcome)));
        }
        // Noise before a whole reply leaves every key and marker in place.
        if (outcome == Outcome::Noise && plan.readBack())
            checkReadBack(plan, "after noise before the reply");
        if (plan.readBack())
            requery(plan);
    }
    if (index_ == 200)
        sampleMemory(figures_.rssAfter200KiB, figures_.heapAfter200, figures_.simRssAfter200KiB);
}

Soak::Plan Soak::prepare(Family family)
{
    auto uniform = [this](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); };
    auto chance = [&](int percent) { return uniform(1, 100) <= percent; };
    auto list = [this](const QString &name) { return Find<QComboBox>(form_, name); };
    auto field = [this](const QString &name) { return Find<QLineEdit>(form_, name); };
    auto hex = [&](int characters, bool lower) {
        static constexpr char upper[] = "0123456789ABCDEF";
        QByteArray text;
        for (int i = 0; i < characters; ++i) {
            const char c = upper[uniform(0, 15)];
            text += lower ? char(QChar::toLower(uint(c))) : c;
        }
        return text;
    };
    // About one setting in ten carries a value the device must refuse.
    const bool refuse = chance(10);

    Plan plan;
    plan.family = family;
    plan.after = model_;
    switch (family) {
    case Family::CommunicationQuery:
        plan.button = QStringLiteral("Button6");
        plan.expected = "VELLUMAR MUX V1.0 OK";
        return plan;
    case Family::OperationMode: {
        const int mode = refuse ? -1 : uniform(0, 2);
        list(QStringLiteral("ComboBox7"))->setCurrentIndex(mode);
        plan.button = QStringLiteral("Button24");
        plan.refused = refuse;
        if (!refuse)
            plan.after.mode = QByteArray::number(mode);
        break;
    }
    case Family::Port: {
        const int port = uniform(0, 3);
        int digits[3] = {uniform(0, 7), uniform(0, 2), uniform(0, 1)};
        if (refuse)
            digits[uniform(0, 2)] = -1; // a list with nothing picked
        const char *stems[3] = {"BOAD", "ODD", "STOP"};
        for (int i = 0; i < 3; ++i)
            list(PortList(stems[i], port))->setCurrentIndex(digits[i]);
        plan.button = QLatin1String(kPortButtons[port]);
        plan.refused = refuse;
        if (!refuse)
            plan.after.ports[port] = QByteArray::number(digits[0]) + QByteArray::number(digits[1]) + QByteArray::number(digits[2]);
        break;
    }
    case Family::Timeout: {
        const int t = uniform(0, 2);
        const int choice = uniform(0, 2);
        const int value = !refuse ? uniform(1, 999) : choice == 0 ? 0 : choice == 1 ? uniform(1000, 99999) : -uniform(1, 999);
        // The field is converted, so "7" and "007" send the same.
        field(QLatin1String(kTimeoutFields[t]))->setText(chance(30) ? QString::fromLatin1(ZeroFilled(value, 3))
                                                                     : QString::number(value));
        plan.button = QLatin1String(kTimeoutButtons[t]);
        plan.refused = refuse;
        if (!refuse)
            plan.after.timeouts[t] = ZeroFilled(value, 3);
        break;
    }
    case Family::SystemParameters:
        plan.button = QStringLiteral("Button49");
        plan.kind = ReplyKind::SystemParams;
        plan.expected = model_.systemParametersReply();
        return plan;
    case Family::MeterCommandSet: {
        const int slot = uniform(1, 9);
        const int enable = refuse && chance(50) ? -1 : uniform(0, 1);
        // Too long for the reply's two-digit byte count when refused.
        const int bytes = refuse && enable >= 0 ? uniform(100, 120) : chance(20) ? uniform(0, 99) : uniform(0, 12);
        const QByteArray payload = hex(2 * bytes, chance(15));
        list(SlotName("COMEN", plan.slot = slot))->setCurrentIndex(enable);
        field(SlotName("COMA", slot))->setText(QString::fromLatin1(payload));
        plan.button = QLatin1String(kSlotButtons[slot - 1].set);
        plan.kind = ReplyKind::SlotAck;
        plan.refused = refuse;
        if (!refuse) {
            plan.after.enable[slot - 1] = QByteArray::number(enable);
            plan.after.payload[slot - 1] = payload;
        }
        break;
    }
    case Family::MeterCommandQuery:
        plan.slot = uniform(1, 9);
        plan.button = QLatin1String(kSlotButtons[plan.slot - 1].query);
        plan.kind = ReplyKind::MeterCommand;
        plan.expected = model_.meterCommandReply(plan.slot);
        return plan;
    case Family::HeaderSet: {
        const int slot = plan.slot = uniform(1, 9);
        QByteArray parts[3] = {hex(2, chance(15)), hex(2, chance(15)), hex(2, chance(15))};
        if (refuse) {
            const int which = uniform(0, 2);
            const int how = uniform(0, 2);
            parts[which] = how == 0 ? parts[which].left(1) : how == 1 ? parts[which] + "0" : QByteArray("G") + parts[which][1];
        }
        for (int i = 0; i < 3; ++i)
            field(HeaderName(slot, i + 1))->setText(QString::fromLatin1(parts[i]));
        plan.button = QLatin1String(kSlotButtons[slot - 1].headerSet);
        plan.kind = ReplyKind::SlotAck;
        plan.refused = refuse;
        if (!refuse)
            plan.after.header[slot - 1] = parts[0] + parts[1] + parts[2];
        break;
    }
    case Family::HeaderQuery:
        plan.slot = uniform(1, 9);
        plan.button = QLatin1String(kSlotButtons[plan.slot - 1].headerQuery);
        plan.kind = ReplyKind::ResponseHeader;
        plan.expected = model_.responseHeaderReply(plan.slot);
        return plan;
    case Family::BoardIdentity: {
        // Nine digits do not fit the device's eight.
        const int serial = refuse ? uniform(100000000, 999999999) : uniform(0, 99999999);
        field(QStringLiteral("PCBSN"))->setText(chance(50) ? QString::fromLatin1(ZeroFilled(serial, 8)) : QString::number(serial));
        // The inspector is read by its text: a picked item or a typed number.
        QComboBox *inspector = list(QStringLiteral("JIANZHI"));
        if (chance(50))
            inspector->setCurrentIndex(uniform(0, inspector->count() - 1));
        else
            inspector->setEditText(QString::number(uniform(0, 999)));
        plan.button = QStringLiteral("Button53");
        plan.refused = refuse;
        if (!refuse) {
            plan.after.boardSerial = ZeroFilled(serial, 8);
            plan.after.inspector = ZeroFilled(inspector->currentText().toInt(), 3);
        }
        break;
    }
    }
    plan.expected = plan.refused ? "ERR" : "OK";
    return plan;
}

// Puts values into the controls a read-back will write that no reply can
// carry, so that a read-back that wrote nothing cannot pass.
void Soak::scramble(const Plan &plan)
{
    switch (plan.family) {
    case Family::SystemParameters:
        for (const QString &name : SystemControls()) {
            if (auto *list = form_.findChild<QComboBox *>(name))
                list->setCurrentIndex(-1);
            else
                Find<QLineEdit>(form_, name)->setText(QStringLiteral("x"));
        }
        break;
    case Family::MeterCommandQuery:
        Find<QComboBox>(form_, SlotName("COMEN", plan.slot))->setCurrentIndex(-1);
        Find<QLineEdit>(form_, SlotName("COMA", plan.slot))->setText(QStringLiteral("x"));
        break;
    case Family::HeaderQuery:
        for (int i = 1; i <= 3; ++i)
            Find<QLineEdit>(form_, HeaderName(plan.slot, i))->setText(QStringLiteral("x"));
        break;
    default:
        break;
    }
}

Outcome Soak::exchange(const Plan &plan)
{
    // Whatever came since the last exchange ended belongs to none.
    QCoreApplication::processEvents();
    figures_.strayChunks += int(chunks_.size() - consumed_);
    chunks_.clear();
    recorder_.shown.clear();

    const qint64 sentAt = clock_.elapsed();
    Find<QPushButton>(form_, plan.button)->click();
    const bool answered =
        QTest::qWaitFor([this] { return !chunks_.isEmpty(); }, randomOn_ ? kFirstChunkMs : kFirstChunkUndelayedMs);
    if (answered && chunks_.first().bytes != plan.expected) {
        // The rest of a cut reply may still be on its way: wait for quiet,
        // unless what came is already the whole reply with its one fault.
        // Anything after it would still be caught, as a stray chunk or in
        // the next exchange's reply.
        for (bool more = true; more && classify(plan.expected, sentAt) == Outcome::Other;) {
            const qsizetype seen = chunks_.size();
            more = QTest::qWaitFor([&] { return chunks_.size() != seen; }, kQuietMs);
        }
    }
    // A read-back is read on the tick after its last chunk.
    if (!QTest::qWaitFor([this] { return !form_.Timer2->isActive(); }, kTickMs))
        mismatch(plan.family, QStringLiteral("the parse timer still runs %1 ms after the reply").arg(kTickMs));
    consumed_ = chunks_.size();
    return classify(plan.expected, sentAt);
}

Outcome Soak::classify(const QByteArray &expected, qint64 sentAtMs) const
{
    if (chunks_.isEmpty())
        return Outcome::Silence;
    if (chunks_.size() == 1) {
        const QByteArray &got = chunks_.first().bytes;
        if (got == expected)
            return chunks_.first().atMs - sentAtMs > kLateMs ? Outcome::Delayed : Outcome::Clean;
        const qsizetype nul = got.indexOf('\0');
        if (got.size() == expected.size() + 1 && nul >= 0 && got.left(nul) + got.mid(nul + 1) == expected)
            return Outcome::Nul;
        if (got.size() > expected.size() && got.endsWith(expected) && nul < 0)
            return Outcome::Noise;
    }
    if (chunks_.size() == 2 && chunks_[0].bytes + chunks_[1].bytes == expected)
        return Outcome::Split;
    return Outcome::Other;
}

// A read-back may write only the controls of what its reply names; a
// setting or the communication query writes none.
void Soak::checkWrites(const Plan &plan, const Snapshot &before, const Snapshot &after)
{
    QSet<QString> allowed;
    if (plan.family == Family::SystemParameters) {
        for (const QString &name : SystemControls())
            allowed.insert(name);
    } else if (plan.family == Family::MeterCommandQuery || plan.family == Family::HeaderQuery) {
        const bool meter = plan.family == Family::MeterCommandQuery;
        for (const Chunk &chunk : chunks_) {
            const int slot = NamedSlot(chunk.bytes, meter ? "COMR0" : "COMP0");
            if (slot == 0)
                continue;
            if (meter) {
                allowed << SlotName("COMEN", slot) << SlotName("COMA", slot);
            } else {
                for (int i = 1; i <= 3; ++i)
                    allowed << HeaderName(slot, i);
            }
        }
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString now = after.value(it.key());
        if (now != it.value() && !allowed.contains(it.key())) {
            QStringList replies;
            for (const Chunk &chunk : chunks_)
                replies << Printable(chunk.bytes);
            mismatch(plan.family, QStringLiteral("%1 changed from \"%2\" to \"%3\" by reply [%4]")
                                      .arg(it.key(), it.value(), now, replies.join(QStringLiteral(" | "))));
        }
    }
}

bool Soak::checkReadBack(const Plan &plan, const char *when)
{
    QStringList wrong;
    auto index = [&](const QString &name, const QByteArray &digit) {
        const int shown = Find<QComboBox>(form_, name)->currentIndex();
        if (QByteArray::number(shown) != digit)
            wrong << QStringLiteral("%1 index %2, device %3").arg(name).arg(shown).arg(QString::fromLatin1(digit));
    };
    auto text = [&](const QString &name, const QByteArray &value) {
        const QString shown = Find<QLineEdit>(form_, name)->text();
        if (shown != QString::fromLatin1(value))
            wrong << QStringLiteral("%1 \"%2\", device \"%3\"").arg(name, shown, QString::fromLatin1(value));
    };
    switch (plan.family) {
    case Family::SystemParameters:
        index(QStringLiteral("ComboBox7"), model_.mode);
        for (int port = 0; port < 4; ++port) {
            const char *stems[3] = {"BOAD", "ODD", "STOP"};
            for (int i = 0; i < 3; ++i)
                index(PortList(stems[i], port), model_.ports[port].mid(i, 1));
        }
        for (int t = 0; t < 3; ++t)
            text(QLatin1String(kTimeoutFields[t]), model_.timeouts[t]);
        break;
    case Family::MeterCommandQuery:
        index(SlotName("COMEN", plan.slot), model_.enable[plan.slot - 1]);
        text(SlotName("COMA", plan.slot), model_.payload[plan.slot - 1]);
        break;
    case Family::HeaderQuery:
        for (int i = 0; i < 3; ++i)
            text(HeaderName(plan.slot, i + 1), model_.header[plan.slot - 1].mid(2 * i, 2));
        break;
    default:
        break;
    }
    if (!wrong.isEmpty())
        mismatch(plan.family, QStringLiteral("%1: %2").arg(QLatin1String(when), wrong.join(QStringLiteral("; "))));
    return wrong.isEmpty();
}

// A disturbed read-back is asked again on a clean line, so that every
// read-back ends compared with the device.
void Soak::requery(const Plan &plan)
{
    ++figures_.requeries;
    if (sim_.control("random off") != "ok random off")
        mismatch(plan.family, QStringLiteral("the simulator did not take \"random off\""));
    randomOn_ = false;
    scramble(plan);
    const Snapshot before = snapshot();
    const Outcome outcome = exchange(plan);
    checkWrites(plan, before, snapshot());
    if (!Intact(outcome) || !recorder_.shown.isEmpty())
        mismatch(plan.family, QStringLiteral("re-query on a clean line came %1, shows \"%2\"")
                                  .arg(QLatin1String(OutcomeName(outcome)),
                                       Find<QPlainTextEdit>(form_, "Memo8")->toPlainText()));
    else
        checkReadBack(plan, "after the re-query");
    // A new seed each time, derived from the run's, so a run repeats.
    const QByteArray again = "random " + QByteArray::number(options_.faultPercent) + " "
        + QByteArray::number(options_.seed * 7919u + ++reseeds_);
    if (options_.faultPercent > 0 && sim_.control(again) != "ok " + again)
        mismatch(plan.family, QStringLiteral("the simulator did not take \"%1\"").arg(QString::fromLatin1(again)));
    randomOn_ = options_.faultPercent > 0;
}

// The device must hold what the panel sent when it accepted it, and nothing
// else may have changed.
void Soak::checkDevice(const Plan &plan)
{
    const QByteArray line = sim_.control("state");
    const DeviceModel now = DeviceModel::parse(line);
    if (!now.valid) {
        mismatch(plan.family, QStringLiteral("unreadable state line \"%1\"").arg(QString::fromLatin1(line)));
        return;
    }
    if (now != plan.after)
        mismatch(plan.family, QStringLiteral("device holds %1").arg(plan.after.differences(now).join(QStringLiteral("; "))));
    // Go on from what the device holds, so one fault is reported once.
    model_ = now;
}

void Soak::mismatch(Family family, const QString &text)
{
    ++figures_.mismatches;
    if (figures_.mismatchTexts.size() < kKeptMismatchTexts)
        figures_.mismatchTexts << QStringLiteral("exchange %1 (%2, seed %3): %4")
                                      .arg(index_)
                                      .arg(QLatin1String(FamilyName(family)))
                                      .arg(options_.seed)
                                      .arg(text);
}

Soak::Snapshot Soak::snapshot() const
{
    Snapshot values;
    for (const QString &name : SystemControls()) {
        if (auto *list = form_.findChild<QComboBox *>(name))
            values.insert(name, QString::number(list->currentIndex()));
        else
            values.insert(name, Find<QLineEdit>(form_, name)->text());
    }
    for (int slot = 1; slot <= 9; ++slot) {
        values.insert(SlotName("COMEN", slot), QString::number(Find<QComboBox>(form_, SlotName("COMEN", slot))->currentIndex()));
        values.insert(SlotName("COMA", slot), Find<QLineEdit>(form_, SlotName("COMA", slot))->text());
        for (int i = 1; i <= 3; ++i)
            values.insert(HeaderName(slot, i), Find<QLineEdit>(form_, HeaderName(slot, i))->text());
    }
    return values;
}

void Soak::sampleMemory(long &rss, long &heap, long &simRss) const
{
    rss = Memory::ResidentKiB();
    heap = long(Memory::HeapInUse());
    simRss = Memory::ResidentKiB(sim_.process.processId());
}

} // namespace soak

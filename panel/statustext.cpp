/*
 * Builds the sentences the status line shows, one function per event, each turning its arguments
 * into a QString without keeping any state between calls. ReadBack and ReadFailed both name the
 * reply through ReadBackSubject, and ReadBack takes its total from ReadBackValues. SettingAnswered
 * compares the reply only after Bare has stripped its line ends. Count and DifferenceWords choose
 * singular or plural for the counting texts, and paths for saved and loaded files are shown with
 * the system's own separators.
 */
#include "statustext.h"

#include "bytetext.h"
#include "netport.h"
#include "errors.h"
#include "boardfields.h"
#include "replykind.h"

#include <QDir>

namespace {

// What a read-back read, named from the reply: "the system parameters",
// "slot 3's meter read command", "a response header" when no slot was named.
QString ReadBackSubject(qint32 kind, int slot)
{
    // A slot above zero names its owner, as in "slot 3's "; zero or less gives "a ", so a reply
    // that named no slot reads as "a response header".
    const QString owner = slot > 0 ? QStringLiteral("slot %1's ").arg(slot) : QStringLiteral("a ");
    switch (kind) {
    case ReplyKind::MeterCommand: return owner + QStringLiteral("meter read command");
    case ReplyKind::ResponseHeader: return owner + QStringLiteral("response header");
    // Any kind other than a meter command or a response header, the system parameters included, is
    // worded the same way, and the slot is not used.
    default: return QStringLiteral("the system parameters");
    }
}

// The reply without the line end a device may put around it.
QByteArray Bare(const QByteArray &reply)
{
    // Only carriage returns and line feeds at either end are dropped: "\r\nOK\r\n" becomes "OK",
    // while "O\r\nK" and "OK " stay as they are. A reply made only of line ends becomes empty.
    qsizetype from = 0;
    qsizetype to = reply.size();
    while (from < to && (reply.at(from) == '\r' || reply.at(from) == '\n'))
        ++from;
    while (to > from && (reply.at(to - 1) == '\r' || reply.at(to - 1) == '\n'))
        --to;
    return reply.mid(from, to - from);
}

} // namespace

namespace StatusText {

QString PortNotOpen() { return QStringLiteral("Port not open: nothing was sent."); }

QString Sent(qsizetype bytes, const QString &path)
{
    return QStringLiteral("Sent %1 bytes to %2.").arg(bytes).arg(path);
}

QString NoReply() { return QStringLiteral("No reply after 2 s."); }

QString ReplyReceived(qsizetype bytes) { return QStringLiteral("Reply received (%1 bytes).").arg(bytes); }

QString SettingAnswered(const QByteArray &reply, const QStringList &unpicked)
{
    const QByteArray bare = Bare(reply);
    // The comparison is exact, so "ok" or "OK." counts as neither answer.
    if (bare == "OK")
        return QStringLiteral("The device accepted the setting (OK).");
    // Any reply other than OK or ERR gives an empty string, meaning there is nothing to say about
    // the setting.
    if (bare != "ERR")
        return QString();
    QString text = QStringLiteral("The device refused the setting (ERR).");
    // Each unpicked list adds its own sentence, in the order given: with "Mode" and "Parity"
    // unpicked, two sentences follow the refusal.
    for (const QString &list : unpicked)
        text += QStringLiteral(" %1: no item is picked in the list, so -1 was sent.").arg(list);
    return text;
}

QString DeviceAnswered(const QByteArray &reply)
{
    return QStringLiteral("The device answered: ") + EscapedText(reply);
}

QString ReadBack(qint32 kind, int slot, int written, int parts)
{
    // The total comes from ReadBackValues: a meter command for slot 3 with 2 written gives "Read
    // back slot 3's meter read command: 2 of 2 values."
    const QString count = QStringLiteral("Read back %1: %2 of %3 values.")
                              .arg(ReadBackSubject(kind, slot))
                              .arg(written)
                              .arg(ReadBackValues(kind));
    // With zero or one part there is nothing to warn about; with 3 parts, "The reply came in 3
    // parts; only the last part was read. " is put before the count.
    if (parts <= 1)
        return count;
    return QStringLiteral("The reply came in %1 parts; only the last part was read. ").arg(parts) + count;
}

QString ReadFailed(qint32 kind, int slot, std::optional<BoardField> field, const QString &errorMessage)
{
    // The message quotes what stood there, control characters as \xNN.
    const qsizetype open = errorMessage.indexOf(QLatin1Char('\''));
    // The quote runs from the first apostrophe to the last one, so an apostrophe inside the quoted
    // text is kept. With fewer than two apostrophes the quote is empty.
    const qsizetype close = errorMessage.lastIndexOf(QLatin1Char('\''));
    // An empty quote, including a message that quotes nothing between its apostrophes, leads to
    // the "ends before" wording below.
    const QString quoted = open >= 0 && close > open ? errorMessage.mid(open + 1, close - open - 1) : QString();
    const QString subject = ReadBackSubject(kind, slot) + QStringLiteral(" reply");
    // A command is read after its byte count, which is what failed there.
    const QString place = !field ? QStringLiteral("a number")
        : field->kind() == BoardField::Kind::SlotCommand ? QStringLiteral("its byte count")
                                                         : QStringLiteral("the ") + FieldName(*field);
    // For example, a system parameters reply that stops before its mode gives "Reply not read: the
    // system parameters reply ends before the mode; query again."
    if (quoted.isEmpty())
        return QStringLiteral("Reply not read: ") + subject + QStringLiteral(" ends before ") + place
            + QStringLiteral("; query again.");
    // The test looks for the four escaped characters \x00, not a raw zero byte, because the
    // message carries control characters in escaped form. Any NUL anywhere in the quote makes the
    // whole quote read as "a NUL byte".
    const QString what = quoted.contains(QLatin1String("\\x00")) ? QStringLiteral("a NUL byte")
                                                               : QLatin1Char('\'') + quoted + QLatin1Char('\'');
    return QStringLiteral("Reply not read: ") + what + QStringLiteral(" where ") + subject + QStringLiteral(" has ")
        + place + QLatin1Char('.');
}

QString OpenFailed(const QString &path, const QString &message, const QString &detail)
{
    // The detail is reworded only when it begins with exactly "Tried <path>: " for this same path.
    // Path /dev/ttyUSB9 with detail "Tried /dev/ttyUSB9: No such device" gives "Could not open
    // /dev/ttyUSB9: No such device".
    const QString tried = QStringLiteral("Tried ") + path + QStringLiteral(": ");
    if (detail.startsWith(tried))
        return QStringLiteral("Could not open ") + path + QStringLiteral(": ") + detail.mid(tried.size());
    // A detail that names another path, or has another form, is shown whole, so the path is not
    // said twice.
    if (!detail.isEmpty())
        return QStringLiteral("Could not open: ") + detail;
    // With no detail at all, the box's message is trimmed and worded through ErrorBoxText.
    return QStringLiteral("Could not open ") + path + QStringLiteral(": ") + ErrorBoxText(message.trimmed());
}

QString BaudNotANumber(const QString &text)
{
    // An empty box gives "the baud rate is empty"; text such as 96k0 gives "the baud rate '96k0'
    // is not a number".
    return QStringLiteral("Could not open: the baud rate ") + (text.isEmpty() ? QStringLiteral("is empty")
                                                                            : QLatin1Char('\'') + text + QStringLiteral("' is not a number"))
        + QStringLiteral("; pick a rate from the list.");
}

QString OddPayload(int slot)
{
    return QStringLiteral("Not sent: slot %1's command has an odd number of hex digits.").arg(slot);
}

QString NotANumber(const QString &caption, const QString &text, const QString &wanted)
{
    return QStringLiteral("Not sent: ") + caption
        + (text.isEmpty() ? QStringLiteral(" is empty") : QStringLiteral(" '") + text + QStringLiteral("' is not a number"))
        + QStringLiteral("; type ") + wanted + QLatin1Char('.');
}

QString Opened(const QString &path, quint32 baud, int parity, bool stopBits2)
{
    // Raw TCP carries bytes only: the rate shown would be no more than a guess.
    if (IsRawSocketName(path))
        return QStringLiteral("Open: %1 (line settings are the server's).").arg(path);
    static const char *const parities[] = {"no parity", "odd parity", "even parity", "mark parity",
                                           "space parity"};
    // Parity 0 to 4 indexes the table, so 2 gives "even parity"; a value outside that range, such
    // as 7, gives "parity 7".
    const QString parityText = parity >= 0 && parity < 5 ? QLatin1StringView(parities[parity])
                                                         : QStringLiteral("parity %1").arg(parity);
    // The two-argument arg fills %3 and %4 in a single pass.
    return QStringLiteral("Open: %1, %2 bit/s, %3, %4.")
        .arg(path)
        .arg(baud)
        .arg(parityText, stopBits2 ? QStringLiteral("2 stop bits") : QStringLiteral("1 stop bit"));
}

QString Closed() { return QStringLiteral("Closed."); }

QString Lost() { return QStringLiteral("Serial port connection lost."); }

// The ending character is a single Unicode horizontal ellipsis, not three dots.
QString Connecting(const QString &path) { return QStringLiteral("Connecting to ") + path + QStringLiteral("\u2026"); }

QString ConnectStopped(const QString &path)
{
    return QStringLiteral("Stopped connecting to ") + path + QLatin1Char('.');
}

QString WaitingToReopen(const QString &path)
{
    return QStringLiteral("Serial port connection lost. Waiting for ") + path + QStringLiteral(" to come back\u2026");
}

QString Reopened(const QString &path, double seconds)
{
    // Seconds are shown with one decimal, so 3.14 appears as "3.1".
    return QStringLiteral("Reopened ") + path + QStringLiteral(" after ") + QString::number(seconds, 'f', 1)
        + QStringLiteral(" s.");
}

namespace {

QString Count(int n, const char *one, const char *many)
{
    // Only exactly 1 takes the singular: 0 gives "0 ports" and 1 gives "1 port".
    return QString::number(n) + QLatin1Char(' ') + QLatin1StringView(n == 1 ? one : many);
}

} // namespace

QString FindCaption()
{
    return QStringLiteral("Find...");
}

QString FindStep(int done, int ports, int found)
{
    // For example, done 3, ports 8 and found 1 give "Find: 3 of 8 ports done, 1 board found".
    return QStringLiteral("Find: ") + QString::number(done) + QStringLiteral(" of ") + Count(ports, "port", "ports")
        + QStringLiteral(" done, ") + Count(found, "board", "boards") + QStringLiteral(" found");
}

QString Finding(int ports)
{
    return QStringLiteral("Finding boards on ") + Count(ports, "port", "ports") + QStringLiteral("\u2026");
}

QString Found(int boards, int ports, double seconds)
{
    return QStringLiteral("Found ") + Count(boards, "board", "boards") + QStringLiteral(" on ")
        + Count(ports, "port", "ports") + QStringLiteral(" in ") + QString::number(seconds, 'f', 1)
        + QStringLiteral(" s.");
}

QString NoneFound(int ports, int rates)
{
    return QStringLiteral("No board found on ") + Count(ports, "port", "ports") + QStringLiteral(" (tried ")
        + Count(rates, "baud rate", "baud rates") + QStringLiteral("): check the cable and the board's power.");
}

QString FindCancelled(int boards, int ports, double seconds)
{
    return QStringLiteral("Find cancelled after ") + QString::number(seconds, 'f', 1) + QStringLiteral(" s: ")
        + Count(boards, "board", "boards") + QStringLiteral(" found on ") + Count(ports, "port", "ports")
        + QStringLiteral(" so far.");
}

QString NothingToFind()
{
    return QStringLiteral("Find: no serial port is present, and none is typed in \"COM Port:\". Plug in the "
                          "adapter, or type the port's name.");
}

QString FoundChosen(const QString &port, const QString &setting, bool portOpen)
{
    return QStringLiteral("Chose ") + port + QStringLiteral(" at ") + setting
        + (portOpen ? QStringLiteral(". Close the port open now, then press Open to use it.")
                    : QStringLiteral(". Press Open to use it."));
}

QString Saved(const QString &path, const QString &contents, const QStringList &leftOut)
{
    // On Windows the path's forward slashes are shown as backslashes.
    QString text = QStringLiteral("Saved %1: %2").arg(QDir::toNativeSeparators(path), contents);
    // The reasons are joined with commas, so two left-out values read "; left out: A, B." before
    // the final full stop.
    if (!leftOut.isEmpty())
        text += QStringLiteral("; left out: ") + leftOut.join(QStringLiteral(", "));
    return text + QLatin1Char('.');
}

QString SaveFailed(const QString &failure) { return ErrorBoxText(failure); }

QString Loaded(const QString &path, const QString &contents)
{
    return QStringLiteral("Loaded %1: %2; nothing sent.").arg(QDir::toNativeSeparators(path), contents);
}

QString LoadRefused(const QString &path, const QString &error)
{
    return QStringLiteral("Could not load %1: %2; no control was changed.").arg(QDir::toNativeSeparators(path), error);
}

QString BoardStep(int step, int steps, const QString &label)
{
    return QString::number(step) + QStringLiteral(" of ") + QString::number(steps) + QStringLiteral(": ") + label;
}

QString NothingToWrite()
{
    return QStringLiteral("Nothing to write: every value is a start-up value. Read the board or load a file first.");
}

QString BoardRead()
{
    // The slot count comes from SlotCount, so the sentence follows that constant.
    return QStringLiteral("Read board: system parameters and %1 slots read.").arg(SlotCount);
}

namespace {

QString DifferenceWords(int differences)
{
    // 0 gives "no difference", 1 gives "1 difference" and 4 gives "4 differences".
    return differences == 0 ? QStringLiteral("no difference")
        : differences == 1  ? QStringLiteral("1 difference")
                            : QStringLiteral("%1 differences").arg(differences);
}

} // namespace

QString BoardWritten(int differences, const QStringList &notSent, bool identity)
{
    // Only zero differences counts as verified. The not-sent values and the identity note are then
    // added in that order, each as its own sentence.
    QString text = differences == 0 ? QStringLiteral("Wrote board and verified: no difference.")
                                    : QStringLiteral("Wrote board, but reading back found ") + DifferenceWords(differences)
            + QStringLiteral(" (listed in the differences window).");
    if (!notSent.isEmpty())
        text += QStringLiteral(" Not sent: ") + notSent.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (identity)
        text += QStringLiteral(" The identity was written; a board does not tell it, so it was not verified.");
    return text;
}

QString BoardVerified(int differences, const QStringList &notCompared)
{
    // For example, zero differences gives "Verify board: no difference."
    QString text = QStringLiteral("Verify board: ") + DifferenceWords(differences) + QLatin1Char('.');
    if (!notCompared.isEmpty())
        text += QStringLiteral(" Not compared: ") + notCompared.join(QStringLiteral(", ")) + QLatin1Char('.');
    return text;
}

QString BoardStopped(const QString &task, int step, int steps, const QString &why, const QString &rest)
{
    // The task is the button's caption, so the sentence begins with it: "Read board stopped at 7
    // of 19 (<why>); <rest>."
    return task + QStringLiteral(" stopped at ") + QString::number(step) + QStringLiteral(" of ")
        + QString::number(steps) + QStringLiteral(" (") + why + QStringLiteral("); ") + rest + QLatin1Char('.');
}

QString BoardCancelled(const QString &task, int done, int steps, const QString &rest)
{
    return task + QStringLiteral(" cancelled after ") + QString::number(done) + QStringLiteral(" of ")
        + QString::number(steps) + QStringLiteral("; ") + rest + QLatin1Char('.');
}

int ReadBackValues(qint32 kind)
{
    // These totals are the denominators ReadBack shows; any kind other than these three gives 0.
    switch (kind) {
    case ReplyKind::SystemParams: return 16;
    case ReplyKind::MeterCommand: return 2;
    case ReplyKind::ResponseHeader: return 3;
    default: return 0;
    }
}

} // namespace StatusText

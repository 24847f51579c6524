// The Telnet reader fed what a hostile server may send: any bytes, whole,
// cut in two at a place the input chooses, and one byte at a time. What
// holds for every input: the three feeds read the same; the data is never
// longer than what came; what goes back is bounded, each side of an option
// answered once at most; a subnegotiation keeps no more than its cap; and a
// reader that found a flood takes nothing more.
#include "check.h"

#include "telnet.h"

#include <QSet>
#include <algorithm>

namespace {

struct Read {
    QByteArray data;
    QByteArray answer;
    QList<QByteArray> subs; // option byte, then the value
    bool flooded = false;
    int strays = 0;

    bool operator==(const Read &o) const
    {
        return data == o.data && answer == o.answer && subs == o.subs && flooded == o.flooded && strays == o.strays;
    }
};

QString Shown(const Read &r)
{
    return QStringLiteral("data %1, answer %2, %3 subnegotiations, flooded %4, %5 strays")
        .arg(QString::fromLatin1(r.data.toHex(' ')), QString::fromLatin1(r.answer.toHex(' ')))
        .arg(r.subs.size())
        .arg(r.flooded)
        .arg(r.strays);
}

// `binary`: the server agreed to binary before the stream.
Read Feed(const QList<QByteArrayView> &pieces, bool binary)
{
    TelnetClient telnet(true);
    telnet.Start();
    QByteArray ignored;
    QList<TelnetClient::Subnegotiation> none;
    if (binary)
        telnet.Receive(QByteArrayView("\xff\xfb\x00", 3), ignored, none);
    Read read;
    QList<TelnetClient::Subnegotiation> subs;
    for (const QByteArrayView piece : pieces) {
        read.data += telnet.Receive(piece, read.answer, subs);
        read.strays += telnet.TakeStrays().count;
    }
    for (const TelnetClient::Subnegotiation &sub : subs)
        read.subs << QByteArray(1, char(sub.option)) + sub.data;
    read.flooded = telnet.Flooded();
    if (read.flooded) {
        QByteArray after;
        QList<TelnetClient::Subnegotiation> more;
        REQUIRE(telnet.Receive(QByteArrayView("x\xff\xfb\x01", 4), after, more).isEmpty() && after.isEmpty()
                    && more.isEmpty(),
                QStringLiteral("a flooded reader took more"));
    }
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte: where to cut, and whether binary was agreed first.
    const bool binary = bytes[0] & 1;
    const QByteArrayView stream(reinterpret_cast<const char *>(bytes + 1), qsizetype(size - 1));
    const qsizetype cut = stream.isEmpty() ? 0 : qsizetype(bytes[0] >> 1) * stream.size() / 128;

    const Read whole = Feed({stream}, binary);
    const auto where = [&] { return QStringLiteral("input %1").arg(QString::fromLatin1(stream.toByteArray().toHex(' '))); };

    REQUIRE(whole.data.size() <= stream.size(), where());
    for (const QByteArray &sub : whole.subs)
        REQUIRE(sub.size() - 1 <= TelnetClient::MaxSubnegotiation, where());
    // Answers: IAC, a verb, an option; each side of an option once at most.
    REQUIRE(whole.answer.size() % 3 == 0 && whole.answer.size() <= 2 * 256 * 3, where() + QLatin1Char(' ') + Shown(whole));
    QSet<int> answered;
    for (qsizetype i = 0; i < whole.answer.size(); i += 3) {
        const quint8 verb = quint8(whole.answer[i + 1]);
        REQUIRE(quint8(whole.answer[i]) == TelnetClient::IAC && verb >= TelnetClient::WILL, where() + QLatin1Char(' ') + Shown(whole));
        const bool ours = verb == TelnetClient::WILL || verb == TelnetClient::WONT;
        const int key = (ours ? 256 : 0) + quint8(whole.answer[i + 2]);
        REQUIRE(!answered.contains(key), where() + QLatin1Char(' ') + Shown(whole));
        answered.insert(key);
    }
    // Without IAC and with binary agreed, every byte is data.
    if (binary && !stream.contains('\xff'))
        REQUIRE(whole.data == stream && whole.answer.isEmpty() && whole.subs.isEmpty(), where());

    const Read halves = Feed({stream.first(cut), stream.sliced(cut)}, binary);
    REQUIRE(halves == whole, where() + QStringLiteral(" cut at %1: %2 / %3").arg(cut).arg(Shown(halves), Shown(whole)));
    // Byte by byte; a long input (a flood) in pieces of a prime size, which
    // cut its commands at every place as well, at a fraction of the cost.
    const qsizetype step = stream.size() <= 2048 ? 1 : 61;
    QList<QByteArrayView> small;
    for (qsizetype i = 0; i < stream.size(); i += step)
        small << stream.sliced(i, std::min(step, stream.size() - i));
    const Read pieces = Feed(small, binary);
    // Strays are counted per piece; the count over all pieces is the same.
    REQUIRE(pieces == whole,
            where() + QStringLiteral(" in pieces of %1: %2 / %3").arg(step).arg(Shown(pieces), Shown(whole)));
    return 0;
}

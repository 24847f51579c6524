/*
 * Decides whether the bytes received after a command hold its whole reply. LayoutOfReplyTo maps
 * the sent command to the reply shape it expects by rebuilding each query with the command
 * builders and comparing. ReplyComplete then matches the text against that shape from its first
 * byte and accepts only CR or LF after it. A Free layout never completes.
 */
#include "replylayout.h"

#include "commands.h"

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHex(char c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The length of the layout's reply at the start of `text`, or -1 when the
// text does not hold a whole one there.
qsizetype WholeLength(ReplyLayout layout, const QByteArray &text)
{
    switch (layout) {
    case ReplyLayout::Free:
        return -1;
    case ReplyLayout::Answer:
        // Only the start is matched here; ReplyComplete refuses anything after "OK" or "ERR" other
        // than CR or LF.
        if (text.startsWith("OK"))
            return 2;
        return text.startsWith("ERR") ? 3 : -1;
    case ReplyLayout::SystemParameters: {
        // "MOD:" and its digit, then seven keys of three digits each.
        static const char *const keys[] = {",BAZ:", ",BAA:", ",BAB:", ",BAC:", ",OTM:", ",RTM:", ",ODM:"};
        if (!text.startsWith("MOD:") || text.size() < 5 || !IsDigit(text.at(4)))
            return -1;
        // Each key is five bytes followed by three digits, so each step advances 8, and a whole
        // reply is 5 + 7 × 8 = 61 bytes.
        qsizetype at = 5;
        for (const char *key : keys) {
            // mid returns fewer bytes near the end, so a short text fails the compare; the size
            // test guards the three digit reads.
            if (text.mid(at, 5) != key || text.size() < at + 8)
                return -1;
            for (qsizetype i = at + 5; i < at + 8; ++i) {
                if (!IsDigit(text.at(i)))
                    return -1;
            }
            at += 8;
        }
        return at;
    }
    case ReplyLayout::MeterCommand: {
        // "COMR0k:e,NN," then the payload, two hex digits for each of NN bytes.
        if (text.size() < 12 || !text.startsWith("COMR0") || !IsDigit(text.at(5)) || text.at(6) != ':'
            || !IsDigit(text.at(7)) || text.at(8) != ',' || !IsDigit(text.at(9)) || !IsDigit(text.at(10))
            || text.at(11) != ',')
            return -1;
        // NN is read as two decimal digits, so "COMR01:1,03," gives an end of 12 + 2 × 3 = 18.
        const qsizetype end = 12 + 2 * ((text.at(9) - '0') * 10 + (text.at(10) - '0'));
        if (text.size() < end)
            return -1;
        for (qsizetype i = 12; i < end; ++i) {
            if (!IsHex(text.at(i)))
                return -1;
        }
        return end;
    }
    case ReplyLayout::ResponseHeader:
        // Three header bytes arrive as six hex characters after "COMP0k:", so a whole reply is
        // exactly 13 bytes.
        if (text.size() < 13 || !text.startsWith("COMP0") || !IsDigit(text.at(5)) || text.at(6) != ':')
            return -1;
        for (qsizetype i = 7; i < 13; ++i) {
            if (!IsHex(text.at(i)))
                return -1;
        }
        return 13;
    }
    return -1;
}

} // namespace

ReplyLayout LayoutOfReplyTo(const QByteArray &command)
{
    if (IsSetting(command))
        return ReplyLayout::Answer;
    if (command == SystemParametersQuery())
        return ReplyLayout::SystemParameters;
    // Slot queries are compared only for slots 1 to SlotCount; any other text falls through to
    // Free.
    for (int slot = 1; slot <= SlotCount; ++slot) {
        if (command == MeterCommandQuery(slot))
            return ReplyLayout::MeterCommand;
        if (command == ResponseHeaderQuery(slot))
            return ReplyLayout::ResponseHeader;
    }
    return ReplyLayout::Free;
}

bool ReplyComplete(ReplyLayout layout, const QByteArray &text)
{
    const qsizetype whole = WholeLength(layout, text);
    if (whole < 0)
        return false;
    // Only trailing CR and LF may follow the whole reply; any other byte after it makes the reply
    // incomplete.
    for (qsizetype i = whole; i < text.size(); ++i) {
        if (text.at(i) != '\r' && text.at(i) != '\n')
            return false;
    }
    return true;
}

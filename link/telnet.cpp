/*
 * Implements the client side of Telnet option negotiation and byte framing. Start sends the
 * opening WILL and DO requests. Receive then runs a byte-at-a-time state machine (parse_) that
 * separates device data from commands and subnegotiations, updates the per-option states of both
 * sides and appends any replies to `answer`. Escape and Subnegotiate frame outgoing bytes, and the
 * Rfc2217 helpers build ComPort subnegotiations on top of Subnegotiate. Once commands with no data
 * between them run past MaxCommandsWithoutData, flooded_ is set and Receive returns nothing while
 * it stays set.
 */
#include "telnet.h"

#include <limits>

TelnetClient::TelnetClient(bool comPort) : comPort_(comPort)
{
    // Every option starts off on both sides, with no refusal recorded and no answer yet given.
    ours_.fill(State::No);
    theirs_.fill(State::No);
    refused_.fill(false);
    answeredOurs_.fill(false);
    answeredTheirs_.fill(false);
}

bool TelnetClient::WeOffer(quint8 option) const
{
    // ComPort is offered only when the client was built with comPort true.
    return option == Binary || option == SuppressGoAhead || (comPort_ && option == ComPort);
}

bool TelnetClient::WeAccept(quint8 option) const
{
    // A server's echo would send our commands back as if the device had
    // answered them.
    return option == Binary || option == SuppressGoAhead;
}

void TelnetClient::Send(QByteArray &out, quint8 verb, quint8 option)
{
    out.append(char(IAC)).append(char(verb)).append(char(option));
}

void TelnetClient::Answer(QByteArray &out, bool &answered, quint8 verb, quint8 option)
{
    // Each option's side is answered at most once: the flag is set on the first call and nothing
    // in this file clears it, so a server that keeps toggling an option cannot draw endless
    // replies.
    if (!std::exchange(answered, true))
        Send(out, verb, option);
}

QByteArray TelnetClient::Start()
{
    QByteArray out;
    // A request goes out only for an option still off, so a second call sends nothing for those
    // already asked. The requests use Send, not Answer, so they leave the answered flags free for
    // a later reply.
    for (const quint8 option : {quint8(Binary), quint8(SuppressGoAhead), quint8(ComPort)}) {
        if (WeOffer(option) && ours_[option] == State::No) {
            ours_[option] = State::WantYes;
            Send(out, WILL, option);
        }
        if (WeAccept(option) && theirs_[option] == State::No) {
            theirs_[option] = State::WantYes;
            Send(out, DO, option);
        }
    }
    return out;
}

bool TelnetClient::Counted()
{
    // After the count passes the limit, flooded_ stays set even though DataByte later resets the
    // counter.
    if (++commandsWithoutData_ > MaxCommandsWithoutData)
        flooded_ = true;
    return !flooded_;
}

void TelnetClient::DataByte(char c, QByteArray &data)
{
    commandsWithoutData_ = 0;
    data.append(c);
    // While the server is not sending binary, a CR moves to Parse::Cr so that a following NUL can
    // be dropped; in CR LF the LF is kept.
    parse_ = c == '\r' && theirs_[Binary] != State::Yes ? Parse::Cr : Parse::Data;
}

TelnetClient::Parse TelnetClient::AfterIac(quint8 b)
{
    // A byte from WILL up is a verb whose option byte comes next; a doubled IAC never reaches this
    // point, since the Iac state takes it as data.
    if (b >= WILL) {
        verb_ = b;
        return Parse::Verb;
    }
    if (b == SB)
        return Parse::SbOption;
    Counted(); // SE, NOP, GA, DM, BRK and alike: nothing to do
    return Parse::Data;
}

void TelnetClient::KeepSubByte(char c)
{
    // An overlong subnegotiation is not cut short here: its extra bytes are dropped, and the whole
    // subnegotiation is discarded when it ends.
    if (sub_.data.size() < MaxSubnegotiation)
        sub_.data.append(c);
    else
        subTooLong_ = true;
}

void TelnetClient::Stray(quint8 b)
{
    // Only the first stray byte is kept, and the count stops at the int maximum instead of
    // overflowing.
    if (strays_.count == 0)
        strays_.first = b;
    if (strays_.count < std::numeric_limits<int>::max())
        ++strays_.count;
}

void TelnetClient::Agree(State &side, bool &answered, bool wanted, quint8 yes, quint8 no, quint8 option,
                         QByteArray &answer)
{
    // Asked to enable an option on one side: refused, agreed to (answered
    // only when it changes the state), or already on. An agreement that may
    // not be answered any more is not made: the side stays off.
    if (!wanted) {
        Answer(answer, answered, no, option);
        return;
    }
    // Example: after Start sent WILL Binary, the state is WantYes, so the server's DO Binary turns
    // it to Yes with no reply. An unasked DO moves No to Yes with one WILL, but if that option's
    // answer was already spent, the side stays No.
    if (side == State::No) {
        if (answered)
            return;
        Answer(answer, answered, yes, option);
    }
    side = State::Yes;
}

void TelnetClient::Command(quint8 verb, quint8 option, QByteArray &answer)
{
    // Each side answers only a change of state, so two sides that follow
    // these rules never loop; a request for a state already held is ignored.
    State &ours = ours_[option];
    State &theirs = theirs_[option];
    switch (verb) {
    case DO:
        Agree(ours, answeredOurs_[option], WeOffer(option), WILL, WONT, option, answer);
        break;
    case DONT:
        if (ours == State::Yes)
            Answer(answer, answeredOurs_[option], WONT, option);
        else if (ours == State::WantYes)
            refused_[option] = true;
        ours = State::No;
        break;
    case WILL:
        Agree(theirs, answeredTheirs_[option], WeAccept(option), DO, DONT, option, answer);
        break;
    case WONT:
        if (theirs == State::Yes)
            Answer(answer, answeredTheirs_[option], DONT, option);
        theirs = State::No;
        break;
    default:
        break;
    }
}

QByteArray TelnetClient::Receive(QByteArrayView bytes, QByteArray &answer, QList<Subnegotiation> &subs)
{
    QByteArray data;
    if (flooded_)
        return data;
    data.reserve(bytes.size());
    // The loop also stops as soon as a command sets flooded_, so the rest of the buffer is neither
    // passed on as data nor answered.
    for (qsizetype i = 0; i < bytes.size() && !flooded_; ++i) {
        const char c = bytes[i];
        const quint8 b = quint8(c);
        switch (parse_) {
        case Parse::Cr:
            parse_ = Parse::Data;
            // Not binary: the NUL after a CR only says that the CR stands alone.
            if (b == 0)
                break;
            [[fallthrough]];
        case Parse::Data:
            if (b == IAC)
                parse_ = Parse::Iac;
            else
                DataByte(c, data);
            break;
        case Parse::Iac:
            if (b == IAC) {
                // IAC IAC stands for one literal IAC data byte.
                DataByte(c, data);
            } else if (b < SE) {
                // A byte below SE after IAC is no command: both bytes pass on as data, and the
                // byte is counted as a stray.
                Stray(b);
                DataByte(char(IAC), data);
                DataByte(c, data);
            } else {
                parse_ = AfterIac(b);
            }
            break;
        case Parse::Verb:
            parse_ = Parse::Data;
            // Past the limit, the command is neither acted on nor answered.
            if (Counted())
                Command(verb_, b, answer);
            break;
        case Parse::SbOption:
            // The option byte opens a fresh subnegotiation and clears the too-long mark left by
            // the previous one.
            sub_ = Subnegotiation{b, {}};
            subTooLong_ = false;
            parse_ = Parse::Sb;
            break;
        case Parse::Sb:
            if (b == IAC)
                parse_ = Parse::SbIac;
            else
                KeepSubByte(c);
            break;
        case Parse::SbIac:
            parse_ = Parse::Sb;
            if (b == IAC) {
                KeepSubByte(c);
                break;
            }
            if (b < SE) {
                Stray(b);
                KeepSubByte(char(IAC));
                KeepSubByte(c);
                break;
            }
            // IAC SE ends it; any other command ends it too (a server that
            // forgot the SE), and is then taken as a command.
            if (Counted()) {
                if (!subTooLong_)
                    subs.append(std::exchange(sub_, {}));
                // Where b is neither a verb nor SB, AfterIac counts the command a second time.
                parse_ = b == SE ? Parse::Data : AfterIac(b);
            }
            // This line is also reached when flooded, so an unfinished subnegotiation is dropped
            // without being reported.
            sub_ = {};
            break;
        }
    }
    return data;
}

QByteArray TelnetClient::Escape(QByteArrayView data) const
{
    // Our own sending side's Binary state decides here, unlike Receive, which looks at the
    // server's side.
    const bool binary = ours_[Binary] == State::Yes;
    QByteArray out;
    out.reserve(data.size() + data.size() / 16 + 2);
    // Example, not binary: a CR b goes out as a CR NUL b, a CR at the end gets a NUL too, and CR
    // LF is left as it is. IAC is doubled in either mode.
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        out.append(c);
        if (quint8(c) == IAC)
            out.append(c);
        else if (c == '\r' && !binary && (i + 1 >= data.size() || data[i + 1] != '\n'))
            out.append('\0');
    }
    return out;
}

QByteArray TelnetClient::Subnegotiate(quint8 option, QByteArrayView payload)
{
    QByteArray out;
    // Example: payload 01 FF for option X becomes IAC SB X 01 FF FF IAC SE. The IAC inside is
    // doubled so that it cannot end the frame early.
    out.append(char(IAC)).append(char(SB)).append(char(option));
    for (const char c : payload) {
        out.append(c);
        if (quint8(c) == IAC)
            out.append(c);
    }
    out.append(char(IAC)).append(char(SE));
    return out;
}

namespace Rfc2217 {

QByteArray Request(Command command, QByteArrayView value)
{
    QByteArray payload;
    // The command byte leads, followed by the value bytes as given.
    payload.append(char(command));
    payload.append(value.data(), value.size());
    return TelnetClient::Subnegotiate(TelnetClient::ComPort, payload);
}

QByteArray Request(Command command, quint8 value)
{
    const char byte = char(value);
    return Request(command, QByteArrayView(&byte, 1));
}

QByteArray BaudValue(quint32 rate)
{
    // The rate goes most significant byte first: 9600 (0x2580) gives 00 00 25 80.
    QByteArray value(4, '\0');
    value[0] = char(rate >> 24);
    value[1] = char(rate >> 16);
    value[2] = char(rate >> 8);
    value[3] = char(rate);
    return value;
}

} // namespace Rfc2217

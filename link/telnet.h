#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>
#include <array>
#include <utility>

// The client's side of a Telnet connection (RFC 854, 855) as far as a
// serial line over the network needs it: data with the byte 255 (IAC)
// doubled, option negotiation without loops (RFC 1143's rules, reduced to
// the options asked for), and subnegotiations. It reads no socket: bytes
// are fed in as they arrive, in pieces of any size, so a command split
// across TCP segments is taken whole.
//
// A server cannot make it grow what goes back: each side of an option is
// answered once per connection at most, whatever the server asks after.
// One that sends commands without end and no data is flooding; past
// MaxCommandsWithoutData the reader takes nothing more.
class TelnetClient {
public:
    enum Byte : quint8 {
        SE = 240, NOP = 241, DM = 242, GA = 249, SB = 250,
        WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255,
    };
    enum Option : quint8 { Binary = 0, Echo = 1, SuppressGoAhead = 3, ComPort = 44 };
    enum class State { No, WantYes, Yes };

    struct Subnegotiation {
        quint8 option = 0;
        QByteArray data; // unescaped
    };

    // `comPort`: offer the COM Port Control option (RFC 2217) as well.
    explicit TelnetClient(bool comPort);

    // What opens the connection: WILL and DO BINARY and SUPPRESS-GO-AHEAD,
    // and WILL COM-PORT-OPTION when it is offered.
    QByteArray Start();

    // Takes bytes as they came. Returns the data among them; appends to
    // `answer` what must be sent back for the option requests among them,
    // and to `subs` each subnegotiation that ended in them. Once Flooded(),
    // takes nothing more.
    QByteArray Receive(QByteArrayView bytes, QByteArray &answer, QList<Subnegotiation> &subs);

    // A server that sends this many Telnet commands in a row with no data
    // between them is flooding: a connection's negotiation takes a dozen,
    // and line and modem state notices come one per change of a line.
    static constexpr int MaxCommandsWithoutData = 10000;
    bool Flooded() const { return flooded_; }

    // An IAC followed by a byte that is no Telnet command (0 to 239): most
    // likely a 0xFF of data the server did not double. Both bytes are kept
    // as data (in a subnegotiation, in its value), and the stream around
    // them cannot be trusted. Each call says what was found since the last
    // one: how many, and the byte after the first IAC.
    struct Strays {
        int count = 0;
        quint8 first = 0;
    };
    Strays TakeStrays() { return std::exchange(strays_, {}); }

    // Data ready to send: IAC doubled, and while the server has not agreed
    // to binary, a lone CR followed by NUL.
    QByteArray Escape(QByteArrayView data) const;
    // IAC SB option payload IAC SE, the payload escaped.
    static QByteArray Subnegotiate(quint8 option, QByteArrayView payload);

    // Our side of an option (we WILL), and the server's (it WILLs).
    State Ours(quint8 option) const { return ours_[option]; }
    State Theirs(quint8 option) const { return theirs_[option]; }
    // The server answered DONT to an option we offered.
    bool Refused(quint8 option) const { return refused_[option]; }

    // A subnegotiation longer than this is dropped whole; a server cannot
    // grow our memory by never ending one.
    static constexpr qsizetype MaxSubnegotiation = 4096;

private:
    enum class Parse { Data, Cr, Iac, Verb, SbOption, Sb, SbIac };
    // One byte of data; after a CR, while not binary, the parse looks out
    // for the NUL that may follow it.
    void DataByte(char c, QByteArray &data);
    // The byte after an IAC that is no second IAC: where the parse goes on.
    Parse AfterIac(quint8 b);
    // One byte of a subnegotiation's value, kept up to the cap.
    void KeepSubByte(char c);
    void Stray(quint8 b);
    // One command taken whole; false once the server is flooding.
    bool Counted();
    void Command(quint8 verb, quint8 option, QByteArray &answer);
    void Agree(State &side, bool &answered, bool wanted, quint8 yes, quint8 no, quint8 option, QByteArray &answer);
    bool WeOffer(quint8 option) const;
    bool WeAccept(quint8 option) const;
    static void Send(QByteArray &out, quint8 verb, quint8 option);
    // An answer to the server's request about one side of an option: sent
    // the first time only.
    static void Answer(QByteArray &out, bool &answered, quint8 verb, quint8 option);

    bool comPort_;
    Parse parse_ = Parse::Data;
    quint8 verb_ = 0;
    Subnegotiation sub_;
    bool subTooLong_ = false;
    std::array<State, 256> ours_ {};
    std::array<State, 256> theirs_ {};
    std::array<bool, 256> refused_ {};
    std::array<bool, 256> answeredOurs_ {};
    std::array<bool, 256> answeredTheirs_ {};
    int commandsWithoutData_ = 0;
    bool flooded_ = false;
    Strays strays_;
};

// The COM Port Control option's commands (RFC 2217, 3). The server answers
// each with the same command plus ServerOffset and the value it set.
namespace Rfc2217 {
enum Command : quint8 {
    Signature = 0, SetBaudRate = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4, SetControl = 5,
    NotifyLineState = 6, NotifyModemState = 7, FlowControlSuspend = 8, FlowControlResume = 9,
    SetLineStateMask = 10, SetModemStateMask = 11, PurgeData = 12,
};
constexpr quint8 ServerOffset = 100;
// Values of SetParity, SetStopSize and SetControl.
enum Parity : quint8 { ParityNone = 1, ParityOdd = 2, ParityEven = 3, ParityMark = 4, ParitySpace = 5 };
enum StopSize : quint8 { Stop1 = 1, Stop2 = 2, Stop1_5 = 3 };
enum Control : quint8 { DtrOn = 8, DtrOff = 9, RtsOn = 11, RtsOff = 12 };

// IAC SB COM-PORT-OPTION command value IAC SE.
QByteArray Request(Command command, QByteArrayView value);
QByteArray Request(Command command, quint8 value);
// The 4-byte value of SetBaudRate, network order.
QByteArray BaudValue(quint32 rate);
} // namespace Rfc2217

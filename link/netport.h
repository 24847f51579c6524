#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// A serial port reached over the network, named as pySerial names it:
//   rfc2217://HOST:PORT  Telnet with the COM Port Control option (RFC 2217):
//                        the line settings go to the server's port
//   socket://HOST:PORT   raw TCP: bytes only, the line settings are the server's
// HOST is a name, an IPv4 address, or an IPv6 address in brackets.
struct NetPort {
    enum Kind { Rfc2217, Socket };
    Kind kind = Rfc2217;
    QString host; // IPv6 without its brackets
    quint16 port = 0;
};

// Whether the name starts with one of the two schemes (in any case). Such a
// name is never a path, whether or not the rest of it is well formed.
bool IsNetPortName(const QString &name);
// The parts of a well-formed network name; none for a malformed one or a
// name that is no network name.
std::optional<NetPort> ParseNetPort(const QString &name);
// Whether a name that IsNetPortName is a raw TCP one (socket://).
bool IsRawSocketName(const QString &name);

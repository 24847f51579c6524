/*
 * Tells network port names from device paths, and splits a well-formed one into scheme, host and
 * port. Both scheme tests trim the name and ignore case. ParseNetPort strips the scheme and
 * matches the rest against one pattern. It then checks the port's range, and that a bracketed or
 * all-numeric host is a real address of the right kind.
 */
#include "netport.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

constexpr QLatin1StringView Rfc2217Scheme("rfc2217://");
constexpr QLatin1StringView SocketScheme("socket://");

} // namespace

bool IsNetPortName(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed.startsWith(Rfc2217Scheme, Qt::CaseInsensitive)
        || trimmed.startsWith(SocketScheme, Qt::CaseInsensitive);
}

bool IsRawSocketName(const QString &name)
{
    return name.trimmed().startsWith(SocketScheme, Qt::CaseInsensitive);
}

std::optional<NetPort> ParseNetPort(const QString &name)
{
    const QString trimmed = name.trimmed();
    NetPort net;
    QString rest;
    if (trimmed.startsWith(Rfc2217Scheme, Qt::CaseInsensitive)) {
        net.kind = NetPort::Rfc2217;
        rest = trimmed.mid(Rfc2217Scheme.size());
    } else if (trimmed.startsWith(SocketScheme, Qt::CaseInsensitive)) {
        net.kind = NetPort::Socket;
        rest = trimmed.mid(SocketScheme.size());
    } else {
        return std::nullopt;
    }
    // A host name of letters, digits, '-', '_' and dots (an IPv4 address is
    // one of these), or an IPv6 address in brackets; then the port.
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+(?:%[A-Za-z0-9_.-]+)?)\\]|([A-Za-z0-9_](?:[A-Za-z0-9_.-]*[A-Za-z0-9_])?\\.?)):([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(rest);
    if (!match.hasMatch())
        return std::nullopt;
    const uint port = match.captured(3).toUInt();
    if (port == 0 || port > 65535)
        return std::nullopt;
    net.port = quint16(port);
    if (!match.captured(1).isEmpty()) {
        net.host = match.captured(1);
        const QHostAddress address(net.host);
        if (address.isNull() || address.protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
    } else {
        net.host = match.captured(2);
        // Digits and dots only reads as an IPv4 address, and must be one.
        static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
        if (numeric.match(net.host).hasMatch()) {
            const QHostAddress address(net.host);
            // Requiring three dots refuses shortened forms such as "127.1", whatever QHostAddress
            // makes of them.
            if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol
                || net.host.count(QLatin1Char('.')) != 3)
                return std::nullopt;
        }
    }
    return net;
}

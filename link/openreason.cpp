/*
 * Turns an OpenObservation into the operator's sentence, and gathers one after a failed serial
 * open. OpenFailureReason picks its wording from the observation alone, so the same observation
 * always reads the same. ObserveOpenFailure fills in the path, this process's pid and the system's
 * text, then leaves the cause to ObserveOnSystem, the per-system look at the path.
 * DiscardedAtOpenNote words the traffic log's note for bytes dropped at open.
 */
#include "openreason.h"

#include "portname.h"

#include <QCoreApplication>

namespace {

// Ends the NotSerial sentence. The empty return is reached only for a value outside the enum.
QString KindWords(NotSerialKind kind)
{
    switch (kind) {
    case NotSerialKind::File: return QStringLiteral("a regular file");
    case NotSerialKind::Folder: return QStringLiteral("a folder");
    case NotSerialKind::Device: return QStringLiteral("a device that is no terminal");
    case NotSerialKind::Special: return QStringLiteral("a special file that is no terminal");
    }
    return {};
}

} // namespace

QString OpenFailureReason(const OpenObservation &o)
{
    // Every reason starts with this unquoted path, except NoName and BadNetName, which quote the
    // name because it may be blank or malformed.
    const QString tried = QStringLiteral("Tried %1: ").arg(o.path);
    switch (o.cause) {
    case OpenCause::NoName:
        // Only spaces counts as nothing typed; any other text is quoted back as it stands.
        if (o.path.trimmed().isEmpty())
            return QStringLiteral("No port name was given. Type one into \"COM Port:\", "
                                  "such as COM1 or /dev/ttyUSB0.");
        return QStringLiteral("Tried \"%1\": that names no port. Type one such as COM1 or /dev/ttyUSB0.")
            .arg(o.path);
    case OpenCause::Missing:
        // A COMn name is a port of Windows' own; elsewhere it is a device file.
        return tried + (IsComPortName(o.path) ? QStringLiteral("No such port.") : QStringLiteral("No such device."))
            + QStringLiteral(" Check the name, and that the adapter is plugged in.");
    case OpenCause::NotSerial:
        return tried + QStringLiteral("not a serial port (%1).").arg(KindWords(o.kind));
    case OpenCause::PermissionDenied:
        // Adding a user to root's group would be the wrong fix: say what is missing instead.
        if (!o.group.isEmpty() && o.group != QLatin1String("root"))
            return tried + QStringLiteral("Permission denied. To fix: add your user to the group %1, "
                                          "then log in again.").arg(o.group);
        return tried + QStringLiteral("Permission denied. To fix: have your user given read and write "
                                      "access to %1.").arg(o.path);
    case OpenCause::InUse:
        // A lock pid equal to our own means this process holds the port: lockPid 4321 with selfPid
        // 4321 reads "already open in this program (process 4321)". A lockPid of 0 shows no pid at
        // all.
        if (o.lockPid > 0 && o.lockPid == o.selfPid)
            return tried + QStringLiteral("already open in this program (process %1).").arg(o.lockPid);
        if (o.lockPid > 0)
            return tried + QStringLiteral("in use by another program (process %1). Close it there, "
                                          "or pick another port.").arg(o.lockPid);
        return tried + QStringLiteral("in use by another program. Close it there, or pick another port.");
    case OpenCause::TimedOut:
        return tried + QStringLiteral("the system did not finish opening it in time.");
    case OpenCause::BaudRefused:
        return tried + QStringLiteral("the port refuses %1 bit/s.").arg(o.baud);
    case OpenCause::BadNetName:
        return QStringLiteral("Tried \"%1\": a network port is written rfc2217://HOST:PORT or socket://HOST:PORT "
                              "(an IPv6 address in brackets, [::1]).").arg(o.path);
    case OpenCause::ConnectionRefused:
        return tried + QStringLiteral("connection refused. Is ser2net (or the device server) running and "
                                      "listening on that port?");
    case OpenCause::HostNotFound:
        return tried + QStringLiteral("host not found.");
    case OpenCause::NoAnswer:
        return tried + QStringLiteral("no answer within 5 s.");
    case OpenCause::NoNegotiation: {
        // A raw TCP port takes the connection and says nothing, or passes the
        // option's request on to the device: the other scheme is the likely fix.
        const qsizetype scheme = o.path.indexOf(QLatin1String("://"));
        return tried
            + QStringLiteral("no RFC 2217 answer within 5 s; if the server is a raw TCP port, use socket://%1.")
                  .arg(o.path.mid(scheme < 0 ? 0 : scheme + 3));
    }
    case OpenCause::SettingRefused:
        // For this cause, systemText holds the whole reason, as set by the line that saw the
        // refusal.
        return tried + o.systemText;
    case OpenCause::Stopped:
        return tried + QStringLiteral("stopped before the open was done.");
    // Falls through to the system's own words below.
    case OpenCause::Other:
        break;
    }
    // Blank text gets a stock phrase, and a missing full stop is added: "I/O error" reads "Tried
    // /dev/ttyS0: I/O error.".
    QString text = o.systemText.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("the system refused to open it");
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return tried + text;
}

OpenObservation ObserveOpenFailure(const QString &path, QSerialPort::SerialPortError error,
                                   const QString &errorText)
{
    OpenObservation o;
    o.path = path;
    o.selfPid = QCoreApplication::applicationPid();
    o.systemText = errorText;
    // An empty path has nothing for ObserveOnSystem to look at, so it is reported as NoName.
    if (path.isEmpty()) {
        o.cause = OpenCause::NoName;
        return o;
    }
    ObserveOnSystem(o, error);
    return o;
}

QString DiscardedAtOpenNote(const QString &path, qint64 bytes)
{
    // 1 gives "1 byte was … was discarded"; 20 gives "20 bytes were … were discarded".
    return bytes == 1 ? path + QStringLiteral(": 1 byte was waiting on the line at open and was discarded.")
                      : path + QStringLiteral(": %1 bytes were waiting on the line at open and were discarded.").arg(bytes);
}

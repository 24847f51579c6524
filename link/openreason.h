#pragma once

#include "seriallock.h"

#include <QSerialPort>
#include <QString>

// Why an open of the link failed, in words for the operator: the path that
// was tried and what stood in the way. The observations are gathered from
// the system by ObserveOpenFailure; the wording is a pure function of them.

enum class OpenCause {
    NoName,           // nothing, or only "." / "..", was typed
    Missing,          // no such file, or no port behind the device name
    NotSerial,        // a file, folder or device that is no terminal
    PermissionDenied, // the user may not read and write the device
    InUse,            // another holder: a lock file, flock or exclusive mode
    TimedOut,         // the system did not finish opening in time
    BaudRefused,      // the port does not take the baud rate asked for
    // A network port (rfc2217://, socket://):
    BadNetName,        // a scheme, but no HOST:PORT after it
    ConnectionRefused, // nothing listens on that port
    HostNotFound,      // the name does not resolve
    NoAnswer,          // no connection, or no answer to the settings, in time
    NoNegotiation,     // rfc2217://: connected, but not a word of Telnet back in time
    SettingRefused,    // the server answered another value than asked; systemText says which
    Stopped,          // the program was asked to stop (a signal) before the open was done
    Other,            // anything else: the system's own words
};

enum class NotSerialKind { File, Folder, Device, Special };

struct OpenObservation {
    OpenCause cause = OpenCause::Other;
    QString path;          // the path tried; for NoName the name as typed
    NotSerialKind kind = NotSerialKind::Device;
    QString group;         // group owning the device file, when known
    qint64 lockPid = 0;    // live process named by the port's lock file; 0 when none
    qint64 selfPid = 0;    // this process, to tell "another program" from us
    QString systemText;    // the system's words, for Other
    qint64 baud = 0;       // the rate refused, as the operator gave it
};

// One or two sentences: "Tried <path>: <reason>." and, where there is one,
// what to do about it.
QString OpenFailureReason(const OpenObservation &observation);

// Looks at `path` after QSerialPort failed to open it (with `error` and
// `errorText`) and tells why. Safe to call from any thread.
OpenObservation ObserveOpenFailure(const QString &path, QSerialPort::SerialPortError error,
                                   const QString &errorText);

// The traffic log's note for bytes that were waiting on the line when it
// was opened and were discarded: "/dev/ttyUSB0: 20 bytes were waiting on the
// line at open and were discarded."
QString DiscardedAtOpenNote(const QString &path, qint64 bytes);
// What the system itself tells of the port at `o.path` (not empty): the
// cause, and what goes with it. One file per system.
void ObserveOnSystem(OpenObservation &o, QSerialPort::SerialPortError error);

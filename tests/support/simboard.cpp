#include "simboard.h"

#include "configfields.h"
#include "seriallock.h"

#include <QFile>
#include <QJsonArray>

// The simulator's state line read independently of the program: the
// expectation every file and every written board is compared with.
BoardConfig ConfigFromState(const QByteArray &state)
{
    BoardConfig config;
    static const QList<QByteArray> portKeys{"BAZ", "BAA", "BAB", "BAC"};
    for (const QByteArray &token : state.split(' ')) {
        const qsizetype colon = token.indexOf(':');
        const QByteArray key = token.left(colon);
        const QByteArray value = token.mid(colon + 1);
        if (key == "MOD") {
            config.mode = value.toInt();
        } else if (portKeys.contains(key)) {
            config.ports[portKeys.indexOf(key)] =
                PortConfig{BaudAtIndex(value.mid(0, 1).toInt()), value.mid(1, 1).toInt(), StopBitsAtIndex(value.mid(2, 1).toInt())};
        } else if (key == "OTM") {
            config.mode0Timeout = value.toInt();
        } else if (key == "RTM") {
            config.pollingInterval = value.toInt();
        } else if (key == "ODM") {
            config.readTimeout = value.toInt();
        } else if (key.startsWith("COM")) {
            const QList<QByteArray> parts = value.split(',');
            SlotConfig slot;
            slot.slot = key.mid(3).toInt();
            slot.enabled = parts.value(0) == "1";
            slot.command = parts.value(1).toUpper();
            const QByteArray header = parts.value(2).toUpper();
            slot.header = std::array<QByteArray, 3>{header.mid(0, 2), header.mid(2, 2), header.mid(4, 2)};
            config.slotList << slot;
        } else if (key == "PCBSN") {
            config.identitySerial = value.split(',').value(0).toUInt();
            config.inspector = QString::fromLatin1(value.split(',').value(1));
        }
    }
    return config;
}

BoardConfig WithoutIdentity(BoardConfig config)
{
    config.identitySerial.reset();
    config.inspector.reset();
    return config;
}

// A file's text parsed by the program's own reader; empty when refused.
std::optional<BoardConfig> ParseConfig(const QByteArray &json)
{
    return ReadBoardConfig(json).config;
}

QByteArray ReadAll(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString WriteText(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}


// The factory state with some of its tokens replaced ("BAC:410" -> "BAC:510").
QByteArray FactoryWith(const QList<QPair<QByteArray, QByteArray>> &changes)
{
    QByteArray state = FactoryState;
    for (const auto &[from, to] : changes) {
        if (!state.contains(from))
            qFatal("no token %s in the factory state", from.constData());
        state.replace(from, to);
    }
    return state;
}

// A file of the settings the factory board holds, the system parameters and the slots asked for.
QByteArray FactoryFile(bool systemParameters, const QList<int> &slotNumbers)
{
    BoardConfig factory = ConfigFromState(FactoryState);
    BoardConfig file;
    if (systemParameters) {
        file.mode = factory.mode;
        file.ports = factory.ports;
        file.mode0Timeout = factory.mode0Timeout;
        file.pollingInterval = factory.pollingInterval;
        file.readTimeout = factory.readTimeout;
    }
    for (int k : slotNumbers)
        file.slotList << factory.slotList.at(k - 1);
    return WriteBoardConfig(file);
}

// Changes in every part a file can hold, each one away from the factory value.
BoardConfig Edited(BoardConfig config)
{
    config.mode = 2;
    config.port(Port::C) = PortConfig{38400, 2, 2};
    config.port(Port::Master)->stopBits = 2;
    config.pollingInterval = 7;
    for (SlotConfig &slot : config.slotList) {
        if (slot.slot == 3) {
            slot.enabled = true;
            slot.command = "0304000A0002B5E9";
            slot.header = std::array<QByteArray, 3>{"0A", "FF", "00"};
        }
        if (slot.slot == 9)
            slot.command = "";
    }
    return config;
}


// The parts of `file` the device holds, in the words of a write's "sent" list.
QStringList PartsHeld(const BoardConfig &file, const BoardConfig &held)
{
    BoardConfig taken;
    if (held.mode == file.mode)
        taken.mode = file.mode;
    for (const Port p : Ports) {
        if (held.port(p) == file.port(p))
            taken.port(p) = file.port(p);
    }
    for (const Timeout t : Timeouts) {
        if (held.timeout(t) == file.timeout(t))
            taken.timeout(t) = file.timeout(t);
    }
    for (const SlotConfig &want : file.slotList) {
        const SlotConfig &got = held.slotList.at(want.slot - 1);
        SlotConfig part;
        part.slot = want.slot;
        if (got.enabled == want.enabled && got.command == want.command) {
            part.enabled = want.enabled;
            part.command = want.command;
        }
        if (got.header == want.header)
            part.header = want.header;
        if (part.enabled || part.header)
            taken.slotList << part;
    }
    const QString words = DescribeContents(taken);
    return words == QLatin1String("nothing") ? QStringList() : words.split(QStringLiteral("; "));
}

QStringList JsonStrings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list << item.toString();
    return list;
}

// The lock files Qt keeps for a port it holds, wherever they are: under the
// device's name, whatever link the port was named by.
QStringList LockFiles(const QString &port)
{
    QStringList found;
    for (const QString &folder : SerialLockFolders()) {
        const QString name = folder + QLatin1Char('/') + SerialLockName(SerialDevicePath(port));
        if (QFile::exists(name))
            found << name;
    }
    return found;
}

QStringList ResultLines(const CtlRun &run, const QString &port)
{
    QStringList lines;
    for (const QString &line : run.all().split(QLatin1Char('\n'))) {
        if (line.startsWith(port + QStringLiteral(": ")))
            lines << line;
    }
    return lines;
}

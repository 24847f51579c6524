#pragma once

#include "portline.h"

#include <QSerialPort>

// A serial port of this machine, taken for this program alone: a lock file
// for the programs that honour them and, on POSIX systems, an advisory lock
// for those that honour only flock.
class SerialLine : public PortLine {
    Q_OBJECT

public:
    SerialLine(const QString &path, QObject *parent = nullptr);
    ~SerialLine() override;

    QString Open(const TCommSettings &settings, OpenObservation &seen, QStringList &notes,
                 const std::atomic<bool> *stopped) override;
    bool Apply(const TCommSettings &settings) override;
    QByteArray ReadAll() override;
    qint64 Waiting() override;
    void Write(const QByteArray &data) override;
    bool WaitForReadyRead(int ms) override;
    void SetReadBufferSize(qint64 size) override;
    qint64 DiscardedAtOpen() const override { return discarded_; }
    void Close() override;

private:
    void Error(QSerialPort::SerialPortError error);
    void Gone();

    QString path_;
    QSerialPort *port_ = nullptr;
    qint64 discarded_ = 0;
    bool applying_ = false;
    bool lostWhileApplying_ = false;
    bool gone_ = false;
};

// Port names and failed opens as each system has them, through the real
// link: what a typed name opens, how a port that is not there is told, and
// whether a device is there to reopen. Runs on Linux and on Windows (under
// Wine in CI), each with its own table.
#include "linkopen.h"
#include "openreason.h"
#include "portname.h"
#include "tcomm.h"

#include <QCoreApplication>
#include <QTest>

class TestPortNames : public QObject {
    Q_OBJECT

private slots:
    void devicePathForName_data();
    void devicePathForName();
    void missingPortIsToldInTheSystemsWords_data();
    void missingPortIsToldInTheSystemsWords();
    void presentDevice_data();
    void presentDevice();
};

void TestPortNames::devicePathForName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("path");

    QTest::newRow("network name, blanks cut") << " socket://127.0.0.1:4001 " << "socket://127.0.0.1:4001";
    QTest::newRow("nothing") << "" << "";
    QTest::newRow("blanks") << "   " << "";
    QTest::newRow("folder only") << ".." << "";
#ifdef Q_OS_WIN
    // Qt reaches COM10 and above only by the upper-case name.
    QTest::newRow("COM4") << "COM4" << "COM4";
    QTest::newRow("COM10 and above") << "COM15" << "COM15";
    QTest::newRow("any case") << "com12" << "COM12";
    QTest::newRow("blanks around a COM name") << " com3 " << "COM3";
    QTest::newRow("another name as typed") << "\\\\.\\CNCA0" << "\\\\.\\CNCA0";
#else
    QTest::newRow("COM4") << "COM4" << "/dev/ttyS3";
    QTest::newRow("COM10 and above") << "COM15" << "/dev/ttyS14";
    QTest::newRow("any case") << "com12" << "/dev/ttyS11";
    QTest::newRow("a path") << "/dev/serial/by-id/usb-x" << "/dev/serial/by-id/usb-x";
    QTest::newRow("a name under /dev") << "ttyUSB0" << "/dev/ttyUSB0";
#endif
}

void TestPortNames::devicePathForName()
{
    QFETCH(QString, typed);
    QFETCH(QString, path);
    QCOMPARE(DevicePathForPortName(typed), path);
}

void TestPortNames::missingPortIsToldInTheSystemsWords_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("detail");

#ifdef Q_OS_WIN
    QTest::newRow("a COM port that is not there")
        << "COM200" << "Tried COM200: No such port. Check the name, and that the adapter is plugged in.";
    QTest::newRow("in lower case")
        << "com201" << "Tried COM201: No such port. Check the name, and that the adapter is plugged in.";
#else
    QTest::newRow("a COM port that is not there")
        << "COM200" << "Tried /dev/ttyS199: No such device. Check the name, and that the adapter is plugged in.";
    QTest::newRow("a device that is not there")
        << "ttyNOPE" << "Tried /dev/ttyNOPE: No such device. Check the name, and that the adapter is plugged in.";
#endif
}

// The open as the Open button and vmuxctl make it, on a name nothing is behind.
void TestPortNames::missingPortIsToldInTheSystemsWords()
{
    QFETCH(QString, typed);
    QFETCH(QString, detail);

    TComm comm;
    LinkSettings settings;
    settings.portName = typed;
    try {
        OpenLink(comm, settings);
        QFAIL("the open succeeded");
    } catch (const ECommsError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Error opening serial port"));
        QCOMPARE(e.Detail(), detail);
        QCOMPARE(e.Cause(), OpenCause::Missing);
    }
    QVERIFY(!comm.Opened());
}

void TestPortNames::presentDevice_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("present");

#ifdef Q_OS_WIN
    QTest::newRow("a COM port that is not there") << "COM200" << false;
    // A file by that name is no port.
    QTest::newRow("a file's name") << QCoreApplication::applicationFilePath() << false;
#else
    QTest::newRow("a device that is not there") << "/dev/ttyNOPE" << false;
    QTest::newRow("a device that is") << "/dev/null" << true;
#endif
}

void TestPortNames::presentDevice()
{
    QFETCH(QString, path);
    QFETCH(bool, present);
    QCOMPARE(DevicePresent(path), present);
    // Windows keeps a port's name across an unplug; Linux may give the same
    // adapter another name, and its stable one is looked for.
    QCOMPARE(SameDeviceName(path), path);
}

QTEST_GUILESS_MAIN(TestPortNames)
#include "tst_portnames.moc"

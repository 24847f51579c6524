#pragma once

#include <QComboBox>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>

// A serial port present on the machine, as the port list shows it.
struct PresentPort {
    QString name;        // its stable name under /dev/serial/by-id/ where it has one, else its /dev path; COMn on Windows
    QString device;      // the /dev path (\\.\COMn on Windows)
    QString description; // what the system says it is
    QString manufacturer;
    QString serialNumber;
};

// "COM Port:": the fixed names COM1 to COM12 first, then the last ports
// that opened (at most RecentItems, newest first, marked "(recent)"), then
// the serial ports present on the machine, looked for each time the list
// opens (never at start-up: a scan can take a while on some systems).
// Opening the list leaves the text typed and the item selected as they were.
class PortList : public QComboBox {
    Q_OBJECT

public:
    // Items 0 to FixedItems - 1 are the window's own and never change.
    static constexpr int FixedItems = 12;
    static constexpr int RecentItems = 5;

    using Scanner = std::function<QList<PresentPort>()>;
    // Where the recent ports are kept between runs, newest first. The program
    // keeps them in its settings; with none set (tests), each list starts
    // with none and keeps them while it lives.
    struct RecentStore {
        std::function<QStringList()> load;
        std::function<void(const QStringList &)> save;
    };
    static void SetRecentStore(RecentStore store);
    // The store in the user's settings.
    static RecentStore SettingsStore();

    explicit PortList(QWidget *parent = nullptr);

    // Replaces the scan for every list (a test feeds its own ports); an empty
    // scanner restores the system's. Returns the one it replaces.
    static Scanner SetScanner(Scanner scanner);
    // The ports present: the test's scanner's where one is set, else the system's.
    static QList<PresentPort> PresentPorts();
    // The ports QSerialPortInfo finds, under their stable names.
    static QList<PresentPort> SystemPorts();
    // The text a port's item shows as its tooltip.
    static QString ToolTipFor(const PresentPort &port);

    // Brings the present ports' items up to date with a scan.
    void RefreshPorts();
    void showPopup() override;

    // `name` opened: it becomes the first recent port. What the operator
    // has in the field stays as it is.
    void NoteOpened(const QString &name);
    QStringList RecentPorts() const { return recent_; }

private:
    void ApplyPorts(const QList<PresentPort> &ports);
    void ShowRecent();
    int FirstPresentItem() const { return FixedItems + int(recent_.size()); }
    void FitPopupWidth();

    QStringList recent_;
};

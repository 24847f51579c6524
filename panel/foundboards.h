#pragma once

#include "boardscan.h"

#include <QList>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

// What Find found, in a small window of its own beside the panel and not
// modal: one row per board ("<port>: 19200 bit/s, no parity, 1 stop bit;
// mode 1"), then, greyed and not to be chosen, each port where none was and
// why. Choosing a board (Use, Enter or a double click) hands its port and
// setting to the panel.
class FoundBoards : public QWidget {
    Q_OBJECT

public:
    explicit FoundBoards(QWidget *parent = nullptr);

    // Replaces the rows; `heading` says what was tried and how long it took.
    // The board chosen in the list stays chosen.
    void Show(const QString &heading, const QList<PortScan> &scans);
    // While a Find goes on: no rows yet, and one port's result as it comes
    // (a board among the boards, ready to be used at once).
    void Begin(const QString &heading);
    void Add(const PortScan &scan);
    QStringList rows() const;
    // The boards listed, in their rows' order.
    QList<PortScan> boards() const { return boards_; }
    // Chooses the board in row `row`, as Use does.
    void Choose(int row);

signals:
    void chosen(const PortScan &board);

private:
    QLabel *heading_;
    QListWidget *list_;
    QPushButton *use_;
    QList<PortScan> boards_;
};

#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;

// The values a Write board or Verify board found different on the board, one
// row each ("Port C baud rate: panel 38400, board 19200"), in a window of its
// own beside the panel and not modal, so the panel can be mended while it
// stays in sight.
class BoardDifferences : public QWidget {
    Q_OBJECT

public:
    explicit BoardDifferences(QWidget *parent = nullptr);

    // Replaces the rows; `heading` says which run found them and when.
    void Show(const QString &heading, const QStringList &rows);
    QStringList rows() const;

private:
    QLabel *heading_;
    QListWidget *list_;
};

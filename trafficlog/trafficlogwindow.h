#pragma once

#include <QStringList>
#include <QWidget>

class QPushButton;
class QTableView;
class TrafficLog;
class TrafficLogModel;

// The traffic log's own top-level window, beside the panel and not modal.
// The view follows the newest entry unless the user has scrolled away from
// the bottom; then the rows in sight stay in sight as the oldest are dropped.
class TrafficLogWindow : public QWidget {
    Q_OBJECT

public:
    explicit TrafficLogWindow(TrafficLog *log, QWidget *parent = nullptr);

    // Writes every entry's line (queued ones included), one a line, UTF-8.
    // The file is replaced whole or left as it was; only a regular file or a
    // new name is saved over. `error` gets the sentence that says why not
    // ("Could not save <path>: <reason>; the old file is unchanged.").
    bool saveTo(const QString &path, QString *error = nullptr);
    // As saveTo, and a failure is shown in a message box that does not block.
    bool save(const QString &path);
    // The selected entries' lines, or all when none is selected, each ended
    // by "\n", to the clipboard.
    void copy();
    // The lines copy() would take.
    QStringList linesToCopy();

    QTableView *view() const { return view_; }

signals:
    // A save failed; `text` is what its box says, for whoever else tells it.
    void saveFailed(const QString &text);

private:
    void saveAs();
    void rememberPlace();
    void keepPlace(int first, int last);
    void followNewest();

    TrafficLogModel *model_;
    QTableView *view_;
    QPushButton *saveButton_;
    QPushButton *clearButton_;
    QPushButton *copyButton_;
    bool atBottom_ = true;
};

// A megabyte pasted into a payload or header field and sent: how long the
// press takes, how late a 50 ms timer in the window's thread gets while the
// command is written, and how long until the device has all of it. A
// program to run and read, not a test: figures depend on the machine and
// its load.
//   bench_paste [sends]   (default: 5 sends into each field)
#include "controls.h"
#include "ptypair.h"
#include "recorder.h"
#include "tform1.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The worst lateness of a 50 ms timer in this thread while it lives.
class Lateness {
public:
    Lateness()
    {
        timer_.setInterval(50);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            worst_ = qMax(worst_, clock_.restart() - 50);
        });
        clock_.start();
        timer_.start();
    }
    qint64 worst() const { return worst_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 worst_ = 0;
};

struct Send {
    qint64 pressMs = 0;
    qint64 worstLateMs = 0;
    qint64 deliveredMs = 0;
    bool whole = false;
};

struct Field {
    const char *label;
    const char *edit;
    const char *button;
    QByteArray head;
    QByteArray tail;
};

qint64 Median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Run(const Field &field, int sends)
{
    PtyPair pty;
    MessageRecorder recorder; // no box may block the run
    TForm1 form;
    if (!OpenLinkOn(form, pty.slavePath())) {
        std::fprintf(stderr, "the link did not open\n");
        std::exit(1);
    }
    Find<QLineEdit>(form, "COMBY63")->setText(QStringLiteral("08"));

    const int size = 1 << 20;
    QByteArray pasted(size, 'A');
    for (int i = 0; i < size; i += 7)
        pasted[i] = "0123456789ABCDEF"[(i / 7) % 16];
    QLineEdit *edit = Find<QLineEdit>(form, field.edit);
    edit->setFocus();
    edit->selectAll();
    QGuiApplication::clipboard()->setText(QString::fromLatin1(pasted));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QGuiApplication::clipboard()->clear();
    const QByteArray expected = field.head + pasted + field.tail;

    std::vector<qint64> press, late, delivered;
    int whole = 0;
    for (int i = 0; i < sends; ++i) {
        Find<QLineEdit>(form, "discomm")->setText(QString());
        Send s;
        Lateness lateness;
        QElapsedTimer clock;
        clock.start();
        Find<QPushButton>(form, field.button)->click();
        s.pressMs = clock.elapsed();
        QByteArray received;
        const QDeadlineTimer bound(120000);
        while (received.size() < expected.size() && !bound.hasExpired()) {
            received += pty.readFor(20);
            QCoreApplication::processEvents();
        }
        s.deliveredMs = clock.elapsed();
        s.worstLateMs = lateness.worst();
        s.whole = received == expected;
        std::printf("%-16s send %d: press %5lld ms, worst lateness %5lld ms, on the device after %5lld ms%s\n",
                    field.label, i + 1, s.pressMs, s.worstLateMs, s.deliveredMs,
                    s.whole ? "" : "  NOT WHOLE");
        std::fflush(stdout);
        press.push_back(s.pressMs);
        late.push_back(s.worstLateMs);
        delivered.push_back(s.deliveredMs);
        whole += s.whole ? 1 : 0;
    }
    std::printf("%-16s %d sends, %d whole: press median %lld / max %lld ms; worst lateness median %lld / max %lld ms; "
                "on the device median %lld / max %lld ms\n",
                field.label, sends, whole, Median(press), *std::max_element(press.begin(), press.end()),
                Median(late), *std::max_element(late.begin(), late.end()), Median(delivered),
                *std::max_element(delivered.begin(), delivered.end()));
    if (!recorder.shown.isEmpty())
        std::printf("%-16s shown: %s\n", field.label, qPrintable(recorder.shown.first().second));
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    const int sends = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 5;
    Run({"payload, slot 2", "COMA2", "Button16", "TOWRAV#COMW2:-1,1048576", "#"}, sends);
    Run({"header, slot 6", "COMBY62", "Button35", "TOWRAV#COMP06:01", "08#"}, sends);
    return 0;
}

#include "dialogs.h"

#include "errors.h"

#include <QApplication>
#include <QMessageBox>

namespace Dialogs {
namespace {

Sink &CurrentSink()
{
    static Sink sink;
    return sink;
}

void Show(Kind kind, const QString &text)
{
    if (const Sink &sink = CurrentSink()) {
        sink(kind, text);
        return;
    }
    QMessageBox box(kind == Kind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

} // namespace

Sink SetSink(Sink sink)
{
    return std::exchange(CurrentSink(), std::move(sink));
}

void ShowError(const QString &message)
{
    Show(Kind::Error, ErrorBoxText(message));
}

void ShowMessage(const QString &text)
{
    Show(Kind::Message, text);
}

} // namespace Dialogs

void Guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const Exception &e) {
        Dialogs::ShowError(e.Message());
    } catch (const std::exception &e) {
        Dialogs::ShowError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Dialogs::ShowError(QStringLiteral("Unknown error"));
    }
}

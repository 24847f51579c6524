/*
 * Sends every panel box through one function-local sink. When a sink is installed it gets the
 * kind, the text and the detail; otherwise a modal QMessageBox opens over the active window.
 * SetSink wraps a plain sink into the detail form, and Guarded turns whatever a handler throws
 * into an error box.
 */
#include "dialogs.h"

#include "errors.h"
#include "tcomm.h"

#include <QApplication>
#include <QMessageBox>

namespace Dialogs {
namespace {

DetailSink &CurrentSink()
{
    // One static, made on first use and shared by both setters; an empty function means real boxes
    // are shown.
    static DetailSink sink;
    return sink;
}

void Show(Kind kind, const QString &text, const QString &detail = QString())
{
    if (const DetailSink &sink = CurrentSink()) {
        sink(kind, text, detail);
        return;
    }
    QMessageBox box(kind == Kind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    box.exec();
}

} // namespace

DetailSink SetDetailSink(DetailSink sink)
{
    return std::exchange(CurrentSink(), std::move(sink));
}

Sink SetSink(Sink sink)
{
    // An empty plain sink becomes an empty detail sink, so it restores the real boxes instead of
    // installing a wrapper around an empty function.
    DetailSink previous = SetDetailSink(
        sink ? DetailSink([sink](Kind kind, const QString &text, const QString &) { sink(kind, text); })
             : DetailSink());
    if (!previous)
        return {};
    return [previous](Kind kind, const QString &text) { previous(kind, text, QString()); };
}

void ShowError(const QString &message)
{
    Show(Kind::Error, ErrorBoxText(message));
}

void ShowError(const QString &message, const QString &detail)
{
    Show(Kind::Error, ErrorBoxText(message), detail);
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
    } catch (const ECommsError &e) {
        Dialogs::ShowError(e.Message(), e.Detail());
    } catch (const Exception &e) {
        Dialogs::ShowError(e.Message());
    } catch (const std::exception &e) {
        Dialogs::ShowError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Dialogs::ShowError(QStringLiteral("Unknown error"));
    }
}

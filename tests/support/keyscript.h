#pragma once

#include <QClipboard>
#include <QGuiApplication>
#include <QString>
#include <QTest>
#include <QWidget>

// Types a short script of keystrokes into a widget, as an operator would.
// Plain characters are typed one key each; names in braces are single keys
// or shortcuts: {Enter} {BS} {Del} {Left} {Right} {Home} {End} {S-Left}
// (Shift+Left, selecting the character before the caret) {^A} {^C}
// {^V} {^X} {^Z}, and {Clip=text} puts text on the clipboard without typing.
inline void TypeScript(QWidget *target, const QString &script)
{
    // Each with the text an X11 keyboard sends along, control characters
    // included, so a filter sees what it would see on a real desktop.
    struct Named {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *text;
    };
    static const Named named[] = {
        {"Enter", Qt::Key_Return, Qt::NoModifier, "\r"},
        {"BS", Qt::Key_Backspace, Qt::NoModifier, "\b"},
        {"Del", Qt::Key_Delete, Qt::NoModifier, "\x7f"},
        {"Left", Qt::Key_Left, Qt::NoModifier, ""},
        {"Right", Qt::Key_Right, Qt::NoModifier, ""},
        {"Home", Qt::Key_Home, Qt::NoModifier, ""},
        {"End", Qt::Key_End, Qt::NoModifier, ""},
        {"S-Left", Qt::Key_Left, Qt::ShiftModifier, ""},
        {"^A", Qt::Key_A, Qt::ControlModifier, "\x01"},
        {"^C", Qt::Key_C, Qt::ControlModifier, "\x03"},
        {"^V", Qt::Key_V, Qt::ControlModifier, "\x16"},
        {"^X", Qt::Key_X, Qt::ControlModifier, "\x18"},
        {"^Z", Qt::Key_Z, Qt::ControlModifier, "\x1a"},
    };
    qsizetype at = 0;
    while (at < script.size()) {
        if (script.at(at) != u'{') {
            QTest::keyClick(target, script.at(at).toLatin1());
            ++at;
            continue;
        }
        const qsizetype close = script.indexOf(u'}', at);
        if (close < 0)
            qFatal("unclosed { in key script %s", qPrintable(script));
        const QString token = script.mid(at + 1, close - at - 1);
        at = close + 1;
        if (token.startsWith(QLatin1String("Clip="))) {
            QGuiApplication::clipboard()->setText(token.mid(5));
            continue;
        }
        bool found = false;
        for (const Named &n : named) {
            if (token == QLatin1String(n.name)) {
                QTest::sendKeyEvent(QTest::Click, target, n.key, QString::fromLatin1(n.text), n.modifiers);
                found = true;
                break;
            }
        }
        if (!found)
            qFatal("unknown key {%s} in key script", qPrintable(token));
    }
}

#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

// A control of the window by its name; a test that names a control the
// window lacks stops at once rather than crashing later.
template <typename T> T *Find(const QObject &root, const QString &name)
{
    T *child = root.findChild<T *>(name);
    if (!child)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return child;
}

template <typename T> T *Find(const QObject &root, const char *name)
{
    return Find<T>(root, QString::fromLatin1(name));
}

#include "tform1.h"

#include <QStringList>

// Every control a read-back reply may write: the mode, the four ports'
// lists, the three time-out fields and each slot's enable, command and
// header bytes.
inline QStringList ReadBackControls()
{
    QStringList names{"ComboBox7", "Edit1", "Edit2", "Edit3"};
    for (const char *port : {"Z", "A", "B", "C"})
        names << QString("BOAD%1").arg(port) << QString("ODD%1").arg(port) << QString("STOP%1").arg(port);
    for (int k = 1; k <= 9; ++k) {
        names << QString("COMEN%1").arg(k) << QString("COMA%1").arg(k);
        for (int j = 1; j <= 3; ++j)
            names << QString("COMBY%1%2").arg(k).arg(j);
    }
    return names;
}

#include <QStringList>

// Controls the panel adds beside the designed window (status line, traffic
// log, board configuration files, the whole-board row). The checks of the
// designed window leave them out and list them here, in their tab order
// after the designed controls.
inline const QStringList AddedControls{"StatusLine",       "LogButton",         "SaveButton",
                                       "LoadButton",       "ReadBoardButton",   "WriteBoardButton",
                                       "VerifyBoardButton", "WriteIdentityBox", "ReopenBox",
                                       "BoardProgress",    "FindButton"};
// The whole-board buttons: pressed only with the link open.
inline const QStringList BoardButtons{"ReadBoardButton", "WriteBoardButton", "VerifyBoardButton"};

#include "tcomm.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

// Opens the window's link as the operator does: the port's name typed into
// "COM Port:", then "Open", and waits, as the operator does, for a network
// port's server to take the connection or not. True when the link is open.
inline bool OpenLinkOn(TForm1 &form, const QString &portName)
{
    Find<QComboBox>(form, "SPREALCOM")->setEditText(portName);
    Find<QPushButton>(form, "Button1")->click();
    return QTest::qWaitFor([&form] { return !form.Comm1->Opening(); }, 60000) && form.PortOpen;
}

#include <QLineEdit>
#include <QTest>

// The operator's own hand, as opposed to a reply or a file writing the
// control: what it shows selected and typed over, key by key.
inline void TypeInto(QLineEdit *field, const QString &text)
{
    // Cleared first: the key filters judge a key against the text it joins.
    field->selectAll();
    const bool had = field->hasSelectedText();
    if (had)
        QTest::keyClick(field, Qt::Key_Backspace);
    if (!text.isEmpty()) {
        QTest::keyClicks(field, text);
    } else if (!had) {
        // Emptying an empty field is no edit: a digit typed and taken back is.
        QTest::keyClicks(field, QStringLiteral("0"));
        QTest::keyClick(field, Qt::Key_Backspace);
    }
}

// An item picked by typing its text into the list, which selects it.
inline void TypeItem(QComboBox *list, int item)
{
    TypeInto(list->lineEdit(), list->itemText(item));
}

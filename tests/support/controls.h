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

// Controls the panel adds beside the designed window (status line, traffic
// log, board configuration files). The checks of the designed window leave
// them out and list them here, in their tab order after the designed
// controls.
inline const QStringList AddedControls{"StatusLine", "LogButton", "SaveButton", "LoadButton"};

#include <QComboBox>
#include <QPushButton>

// Opens the window's link as the operator does: the port's name typed into
// "COM Port:", then "Open". True when the link is open.
inline bool OpenLinkOn(TForm1 &form, const QString &portName)
{
    Find<QComboBox>(form, "SPREALCOM")->setEditText(portName);
    Find<QPushButton>(form, "Button1")->click();
    return form.PortOpen;
}

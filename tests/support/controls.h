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
        qFatal("no control named %s", qPrintable(name));
    return child;
}

template <typename T> T *Find(const QObject &root, const char *name)
{
    return Find<T>(root, QString::fromLatin1(name));
}

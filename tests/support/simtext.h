#pragma once

// Text helpers of the tests of the simulator's own code (its device, faults,
// settings and line): the factory reply, and bytes to and from the standard
// strings that code speaks.

#include <QByteArray>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

// The factory board's reply to the system parameters query.
inline const QByteArray kFactoryParameters = "MOD:1,BAZ:300,BAA:300,BAB:120,BAC:410,OTM:010,RTM:050,ODM:020";

inline QByteArray bytes(std::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); }

// A literal with NUL bytes in it, its length taken from the literal itself.
template <qsizetype N>
QByteArray withNul(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// The words of `list` as views, their bytes kept in `keep`.
inline std::vector<std::string_view> words(const QStringList &list, std::vector<QByteArray> &keep)
{
    std::vector<std::string_view> out;
    for (const QString &word : list)
        keep.push_back(word.toUtf8());
    for (const QByteArray &word : keep)
        out.emplace_back(word.constData(), size_t(word.size()));
    return out;
}

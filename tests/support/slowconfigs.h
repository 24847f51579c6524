#pragma once

#include <QByteArray>

// Two board files just under 1 MiB that once made the repeated-key scan
// take minutes and a gigabyte: it copied a container's whole JSON path into
// every container below it. Both are valid JSON whose first fault is the
// long key itself, unknown at the top level.
namespace SlowConfigs {

inline QByteArray Head() { return R"({"format": "vellumar-mux", "version": 1, )"; }

// One key of 512 Ki letters holding 170,000 empty arrays.
inline constexpr int LongKeyChars = 512 * 1024;
inline constexpr int EmptyArrays = 170000;
inline QByteArray LongKeyOfEmptyArrays()
{
    QByteArray text = Head() + '"' + QByteArray(LongKeyChars, 'k') + "\": [";
    text.reserve(text.size() + 3 * EmptyArrays + 2);
    for (int i = 0; i < EmptyArrays; ++i)
        text += i ? ",[]" : "[]";
    return text + "]}";
}

// 1,022 objects each inside the one before, each under a key of 1,000
// letters (Qt's parser takes 1,024 levels at most).
inline constexpr int NestedObjects = 1022;
inline constexpr int NestedKeyChars = 1000;
inline QByteArray DeepLongKeys()
{
    const QByteArray member = '"' + QByteArray(NestedKeyChars, 'n') + "\": {";
    QByteArray text = Head();
    text.reserve(text.size() + NestedObjects * (member.size() + 1) + 1);
    for (int i = 0; i < NestedObjects; ++i)
        text += member;
    return text + QByteArray(NestedObjects + 1, '}');
}

} // namespace SlowConfigs

#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>

// A broken property aborts: libFuzzer keeps the input as a crash artifact.
// The message and the input as text make the report readable on its own.
[[noreturn]] inline void Broken(const char *what, const QString &detail)
{
    std::fprintf(stderr, "PROPERTY BROKEN: %s\n  %s\n", what, detail.toUtf8().constData());
    std::abort();
}

#define REQUIRE(cond, detail)                                                                  \
    do {                                                                                       \
        if (!(cond))                                                                           \
            Broken(#cond, detail);                                                             \
    } while (false)

// A text with its control characters and non-ASCII code units made visible.
inline QString Visible(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

inline QString Visible(const QByteArray &bytes)
{
    return Visible(QString::fromLatin1(bytes));
}

// The description of a check, built only when the check fails: building it
// for every input would cost more than the checks themselves.
class Where {
public:
    template <typename Describe>
    Where(const Describe &describe) // NOLINT: taken implicitly from a lambda
        : object_(&describe), call_([](const void *o) { return (*static_cast<const Describe *>(o))(); })
    {
    }
    QString operator()() const { return call_(object_); }

private:
    const void *object_;
    QString (*call_)(const void *);
};

#pragma once

#include "dialogs.h"

#include <QList>
#include <QPair>
#include <QString>

// Catches what the panel would show in its modal boxes while it lives.
class MessageRecorder {
public:
    MessageRecorder()
    {
        previous_ = Dialogs::SetSink([this](Dialogs::Kind kind, const QString &text) {
            shown.append({kind, text});
        });
    }
    ~MessageRecorder() { Dialogs::SetSink(previous_); }

    QStringList errors() const { return texts(Dialogs::Kind::Error); }
    QStringList messages() const { return texts(Dialogs::Kind::Message); }

    QList<QPair<Dialogs::Kind, QString>> shown;

private:
    QStringList texts(Dialogs::Kind kind) const
    {
        QStringList out;
        for (const auto &entry : shown)
            if (entry.first == kind)
                out << entry.second;
        return out;
    }
    Dialogs::Sink previous_;
};

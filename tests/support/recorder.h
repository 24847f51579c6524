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
        previous_ = Dialogs::SetDetailSink([this](Dialogs::Kind kind, const QString &text, const QString &detail) {
            shown.append({kind, text});
            boxes.append({kind, text, detail});
        });
    }
    ~MessageRecorder() { Dialogs::SetDetailSink(previous_); }

    QStringList errors() const { return texts(Dialogs::Kind::Error); }
    QStringList messages() const { return texts(Dialogs::Kind::Message); }
    // The informative texts of the error boxes, in order; empty where a box had none.
    QStringList errorDetails() const
    {
        QStringList out;
        for (const Box &box : boxes)
            if (box.kind == Dialogs::Kind::Error)
                out << box.detail;
        return out;
    }

    QList<QPair<Dialogs::Kind, QString>> shown;
    // Every box since the recorder began, with its informative text; unlike
    // `shown`, which tests may clear, this keeps growing.
    struct Box {
        Dialogs::Kind kind;
        QString text;
        QString detail;
    };
    QList<Box> boxes;

private:
    QStringList texts(Dialogs::Kind kind) const
    {
        QStringList out;
        for (const auto &entry : shown)
            if (entry.first == kind)
                out << entry.second;
        return out;
    }
    Dialogs::DetailSink previous_;
};

#pragma once

#include "boardfields.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QTime>
#include <QWidget>

// Where each board value the panel shows came from: never touched since
// start-up, read from the board, loaded from a file, edited by the operator,
// sent by a Set, or read back equal after sending. Each control carries its
// origin as the dynamic property "origin", a light tint of its background
// and a tooltip, so a stale value stands out; Save leaves out what was
// never read.
class Origins {
public:
    enum class Origin { StartUp, Read, Loaded, Edited, Sent, Verified };

    // The property's text: "start-up", "read", "loaded", "edited", "sent", "verified".
    static QString Name(Origin origin);
    // The background an origin gives its control; none for start-up, which
    // keeps the control's own look.
    static QColor Tint(Origin origin);

    // Starts following `control` as `field`, at start-up.
    void Track(BoardField field, QWidget *control);

    Origin Of(BoardField field) const { return entries_.value(field).origin; }
    // The fields still as they were at start-up, in the board's order.
    QList<BoardField> StartUpFields() const;

    // A read-back wrote `written`: verified when the field was sent with an
    // equal value, read otherwise.
    void Read(const FieldValue &written, const QTime &at);
    void Loaded(BoardField field, const QString &fileName);
    void Edited(BoardField field);
    // A Set went out carrying `sent`.
    void Sent(const FieldValue &sent, const QTime &at);
    // Reading back found `board` for a field without writing it into the
    // control (a verify): a value sent equal to it is now verified, any
    // other origin stays.
    void Confirmed(const FieldValue &board, const QTime &at);

private:
    struct Entry {
        QPointer<QWidget> control;
        QPalette startLook;
        Origin origin = Origin::StartUp;
        FieldValue sent;
        bool tooLongToMatch = false; // `sent` was too long to keep
        bool everRead = false;
    };
    void Show(Entry &entry, Origin origin, const QString &tip);
    // Shows `entry` verified when it was sent equal to `board`.
    bool Verify(Entry &entry, const FieldValue &board, const QTime &at);

    QHash<BoardField, Entry> entries_;
};

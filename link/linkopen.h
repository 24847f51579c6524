#pragma once

#include <QString>
#include <QtGlobal>

class TComm;

// The line settings a link is opened with.
struct LinkSettings {
    QString portName;         // as the operator gives it: COMn, a path, a name under /dev/
    quint32 baud = 9600;      // taken as it stands, with no range check
    int parity = 0;           // TComm::TParity: 0 none, 1 odd, 2 even
    bool twoStopBits = false;
    bool dtr = false;         // held asserted when true, released when false
    bool rts = false;
};

// Closes whatever is held, records the line settings in the component and
// opens it, then sets the two modem lines. Raises ECommsError when the open
// fails.
void OpenLink(TComm &comm, const LinkSettings &settings);
// The same without the wait: the component's OnOpened or OnOpenFailed tells
// the outcome, and FinishOpenLink then sets what follows the open.
void BeginOpenLink(TComm &comm, const LinkSettings &settings);
void FinishOpenLink(TComm &comm, const LinkSettings &settings);

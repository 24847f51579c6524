#pragma once

#include <QString>

class TComm;

// What the Open button reads from the link settings group and the
// line-control row, read only at the moment of opening.
struct LinkPanelValues {
    QString portName;     // SPREALCOM, as typed
    QString baudText;     // ComboBox1, as typed
    int parityIndex = 0;  // ComboBox2
    int stopBitsIndex = -1; // ComboBox3
    bool dtrBox = false;  // "COM_DTR"
    bool rtsBox = false;  // "COM_RTS"
};

// Closes whatever is held, records the panel's line settings in the
// component and opens it, then sets the two modem lines from the boxes.
// Raises EConvertError for a baud text that is not an integer (the link has
// been closed by then, and no setting is recorded) and ECommsError when the
// open fails.
void OpenLink(TComm &comm, const LinkPanelValues &values);

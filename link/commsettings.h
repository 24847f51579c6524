#pragma once

#include <QString>
#include <QtGlobal>

// Everything TComm records about the line, copied whole to the worker thread
// whenever it is applied, so the two threads never share it.
struct TCommSettings {
    QString CommName = QStringLiteral("COM2");
    quint32 BaudRate = 115200;
    int Parity = 0;        // TComm::TParity
    int StopBits = 0;      // TComm::TStopBits
    int ByteSize = 3;      // TComm::TByteSize, data bits = 5 + value
    bool ParityCheck = false;
    bool Outx_CtsFlow = false;
    bool Outx_DsrFlow = false;
    bool DsrSensitivity = false;
    bool Outx_XonXoffFlow = true;
    bool Inx_XonXoffFlow = true;
    bool TxContinueOnXoff = true;
    quint16 XonLimit = 500;
    quint16 XoffLimit = 500;
    quint8 XonChar = 0x11;
    quint8 XoffChar = 0x13;
    bool ReplaceWhenParityError = false;
    quint8 ReplacedChar = 0x00;
    bool IgnoreNullChar = false;
    int DtrControl = 0;    // TComm::TDtrControl
    int RtsControl = 0;    // TComm::TRtsControl
    quint32 ReadIntervalTimeout = 100;
    quint32 ReadTotalTimeoutMultiplier = 0;
    quint32 ReadTotalTimeoutConstant = 0;
    quint32 WriteTotalTimeoutMultiplier = 0;
    quint32 WriteTotalTimeoutConstant = 0;
};

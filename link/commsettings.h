#pragma once

#include <QString>
#include <QtGlobal>

// The line's settings as every part of the link knows them, a serial port's
// and a network port's alike. TComm names them to its users under the
// component's own enum names, with the same values.
enum class LineParity { None, Odd, Even, Mark, Space };
enum class LineStopBits { One, OneAndHalf, Two };
enum class LineDataBits { Five, Six, Seven, Eight }; // data bits = 5 + value
enum class LineDtr { Enable, Disable, Handshake };
enum class LineRts { Enable, Disable, Handshake, TransmissionAvailable };

// Bytes a chunk holds at most; a longer run of bytes is cut.
inline constexpr int LineMaxChunk = 2048;
// Chunks read ahead of the window at most. Beyond this the reader stops
// taking bytes from the port until the window has caught up by half, so a
// device faster than the window leaves its bytes in the system's buffers
// (and, on a pseudo-terminal, slows the writer) instead of growing this
// program's memory. Nothing read is ever dropped.
inline constexpr int LineMaxChunksWaiting = 64;

// Everything TComm records about the line, copied whole to the worker thread
// whenever it is applied, so the two threads never share it.
struct TCommSettings {
    QString CommName = QStringLiteral("COM2");
    quint32 BaudRate = 115200;
    LineParity Parity = LineParity::None;
    LineStopBits StopBits = LineStopBits::One;
    LineDataBits ByteSize = LineDataBits::Eight;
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
    LineDtr DtrControl = LineDtr::Enable;
    LineRts RtsControl = LineRts::Enable;
    quint32 ReadIntervalTimeout = 100;
    quint32 ReadTotalTimeoutMultiplier = 0;
    quint32 ReadTotalTimeoutConstant = 0;
    quint32 WriteTotalTimeoutMultiplier = 0;
    quint32 WriteTotalTimeoutConstant = 0;
};

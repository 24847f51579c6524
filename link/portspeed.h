#pragma once

#include <QSerialPort>
#include <QtGlobal>
#include <optional>
#include <utility>

// What QSerialPort::handle() gives: a descriptor on Linux, a HANDLE on Windows.
using PortHandle = decltype(std::declval<QSerialPort &>().handle());

// The speed a serial driver really set. QSerialPort asks for a rate and
// reports success without reading it back, while a UART's driver may round
// the rate to what its clock divides into, or clamp it to its range.

// The output speed the driver holds for the open port `handle` (a
// terminal's descriptor on Linux), in bit/s; none where the system does not
// tell it.
std::optional<qint64> HeldOutputSpeed(PortHandle handle);

// Whether a line whose driver holds `held` bit/s runs at `wanted`: within
// 2 %, what serial links tolerate and what the kernel itself takes for the
// same rate (a UART whose divisor gives 9615 for 9600 is at 9600).
bool SpeedHolds(qint64 wanted, qint64 held);

#pragma once

#include <QtGlobal>
#include <optional>

// The speed a serial driver really set. QSerialPort asks for a rate and
// reports success without reading it back, while a UART's driver may round
// the rate to what its clock divides into, or clamp it to its range.

// The output speed the driver holds for the open terminal `fd`, in bit/s;
// none where the system does not tell it.
std::optional<qint64> HeldOutputSpeed(int fd);

// Whether a line whose driver holds `held` bit/s runs at `wanted`: within
// 2 %, what serial links tolerate and what the kernel itself takes for the
// same rate (a UART whose divisor gives 9615 for 9600 is at 9600).
bool SpeedHolds(qint64 wanted, qint64 held);

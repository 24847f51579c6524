#pragma once

#include "boardconfig.h"

// A whole board with every part away from the factory's values: a write
// sends every setting (mode, four ports, three time-outs, then per slot its
// command and its header, 26 in this order), and the device's state shows
// which it took.
inline BoardConfig WholeBoard()
{
    BoardConfig c;
    c.mode = 2;
    c.ports = {PortConfig{19200, 1, 2}, PortConfig{115200, 2, 2}, PortConfig{4800, 1, 1}, PortConfig{38400, 0, 2}};
    c.mode0Timeout = 15;
    c.pollingInterval = 7;
    c.readTimeout = 30;
    for (int k = 1; k <= 9; ++k) {
        SlotConfig slot;
        slot.slot = k;
        slot.enabled = k % 2 == 0;
        slot.command = "0A0B0C0" + QByteArray::number(k);
        slot.header = std::array<QByteArray, 3>{"0" + QByteArray::number(k), "04", "10"};
        c.slotList << slot;
    }
    return c;
}

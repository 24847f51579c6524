#pragma once

#include <QtGlobal>

// This process's memory, for tests and measuring programs.
namespace Memory {

// Resident size now (VmRSS) of this process, or of process `pid`, and this
// process's peak so far (VmHWM), in KiB; -1 when /proc cannot be read.
long ResidentKiB(qint64 pid = 0);
long PeakResidentKiB();

// Bytes malloc has handed out and not taken back, large blocks it mapped
// on their own included. Unlike the resident size
// it does not depend on whether freed pages went back to the system.
qint64 HeapInUse();

// False under AddressSanitizer, whose allocator keeps its own books, and
// without glibc's malloc statistics.
bool HeapIsMeasurable();

} // namespace Memory

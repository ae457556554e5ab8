// Processor identification and the time-stamp counter.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/OsSystem.h"

// Reads the identification registers; regs->present is false (all zero) without the instruction.
void OsPlatCpuId(OsCpuIdRegs* regs);
// The time-stamp counter; 0 where the processor has none we can read.
u64 OsPlatReadTsc();
// Monotonic clock in microseconds.
u64 OsPlatMonotonicUs();

// What the heap's reports need from the system: memory figures, a report file and a message box.
#pragma once
#include "Base/rtl/Types.h"

struct OsMemFigures {
    u64 totalPhys;
    u64 availPhys;
    u64 totalPageFile;  // physical memory plus swap: the commit limit
    u64 availPageFile;
    u64 totalVirtual;  // the process's user address space
    u64 availVirtual;
};
// Fills the figures in bytes; unreadable facts are 0. Allocates nothing.
void OsHeapQueryMemory(OsMemFigures* figures);

// Creates or replaces `name` relative to the current directory for writing (others may read).
// Returns a descriptor, or -1 with the system error code in *error.
int OsHeapReportCreate(const char* name, u32* error);
void OsHeapReportWrite(int fd, const char* text, u32 size);
void OsHeapReportClose(int fd);

// Shows text in an error box with OK and Cancel; true for OK. Without a display the text goes to
// standard error and the answer is OK.
bool OsHeapMessageBox(const char* text, const char* caption);
// Moves a topmost pop-up that is the active window out of the way of the boxes (no windows here).
void OsHeapHideTopmostPopup();

// The command-level recording back-end: the renderer core's test device. Registered as back-ends 2
// and 3, it walks each flush's records by their size words, keeps a copy of every record, answers a
// scripted result per opcode, and plays a back-end's part in the device callbacks.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"

struct PlatWindow;

struct GrRecorded {
    u32 backEnd;
    u32 device;
    u32 call;  // which command-entry call executed it, from 1
    std::vector<u8> bytes;

    u32 Opcode() const { return GrCmdOpcode(bytes.data()); }
    u32 Size() const { return u32(bytes.size()); }
    u32 U32(u32 offset) const { return GrCmdGetU32(bytes.data(), offset); }
    float F32(u32 offset) const { return GrCmdGetF32(bytes.data(), offset); }
    void* Ptr(u32 offset) const { return GrCmdGetPtr(bytes.data(), offset); }
};

struct GrRecordAdapter {
    std::u16string name;
    u32 flags;
    u32 videoMemory;
    struct Mode {
        u32 width, height, bits, refresh;
    };
    std::vector<Mode> modes;
};

// Registers the recorder for back-ends 2 and 3 and forgets every record, script and copied table.
void GrRecordInstall();
// Keeps record copies (on by default); off, only the counts below grow.
void GrRecordSetKeep(bool keep);
// The result a record of the opcode answers on a back-end (0 for both by default).
void GrRecordSetResult(u32 backEnd, u32 opcode, u32 result);
// Runs while a record of the opcode executes, before its result is chosen.
void GrRecordSetHook(u32 opcode, std::function<void(u32 device, const u8* record)> hook);
// Whether 12 and 17 report adapter settings and the back-buffer size through entry 7 (on by default).
void GrRecordSetReporting(bool on);
// The adapters that 26 and 27 describe (one adapter with flags 0x100000 by default).
void GrRecordSetAdapters(u32 backEnd, std::vector<GrRecordAdapter> adapters);
// What the capture callback of 16 receives as the source (null pixels by default).
void GrRecordSetCaptureSource(const void* pixels, u32 format, u32 width, u32 height, u32 pitch);

const std::vector<GrRecorded>& GrRecordLog();
void GrRecordClear();
// The kept records of one opcode, in order.
std::vector<GrRecorded> GrRecordOfOpcode(u32 opcode);
// The nested records (22 to 25) of a kept draw batch (21), which is kept whole, in order.
std::vector<GrRecorded> GrRecordBatchRecords(const GrRecorded& batch);
// The opcodes of the kept records of a device, in order.
std::vector<u32> GrRecordOpcodes(u32 device);
u32 GrRecordCallCount();
u64 GrRecordRecordCount();
u64 GrRecordByteCount();
// The callback table a device's 12 handed over, or null.
const GrDdiCallbacks* GrRecordCallbacks(u32 device);
// The window 8 answers.
PlatWindow* GrRecordWindow();

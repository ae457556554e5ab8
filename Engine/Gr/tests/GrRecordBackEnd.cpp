// The recording back-end.
#include "Engine/Gr/tests/GrRecordBackEnd.h"

#include <algorithm>
#include <map>

#include "Engine/Gr/GrApi.h"

namespace {

// Holds all the recorder knows, shared by both back-ends. Entry splits each submission into
// records, logs and counts them, lets Act perform the built-in behaviour, then applies the hook
// and the scripted result from here.
struct State {
    bool keep = true;
    bool reporting = true;
    // One map per back-end, indexed by its API number minus GR_API_DX8, so the two API numbers
    // must be consecutive. Hooks below are keyed by opcode alone and fire for both.
    std::map<u32, u32> results[2];
    std::map<u32, std::function<void(u32, const u8*)>> hooks;
    std::vector<GrRecordAdapter> adapters[2];
    std::vector<GrRecorded> log;
    std::map<u32, GrDdiCallbacks> tables;
    u32 calls = 0;
    u64 records = 0;
    u64 bytes = 0;
    const void* capturePixels = nullptr;
    u32 captureFormat = 0;
    u32 captureSize[2] = {};
    u32 capturePitch = 0;
};

State& S() {
    static State state;
    return state;
}

u8 s_window;  // its address stands for the back-end's window

std::vector<GrRecordAdapter> DefaultAdapters() {
    return {GrRecordAdapter{u"Record Adapter", 0x100000, 64u << 20, {{640, 480, 32, 60}, {800, 600, 16, 75}}}};
}

// The back-buffer size a back-end reports for the current profile after (re)creating its device.
void ReportSize(u32 device, const GrDdiCallbacks& table) {
    u32 profile = 0;
    // A device without a current profile gets no report. Otherwise the size is 800 x 600 whatever
    // was requested, so tests that choose their own size switch reporting off.
    if (!table.deviceGetProfile(device, &profile)) return;
    table.deviceSetSetting(device, profile, GR_SETTING_WIDTH, 800, 0);
    table.deviceSetSetting(device, profile, GR_SETTING_HEIGHT, 600, 0);
}

// What a back-end reports about its adapter after creating a device.
void ReportAdapter(u32 device, const GrDdiCallbacks& table) {
    static constexpr u32 REPORTED[][2] = {{16, 0x5151}, {17, 0x7171}, {18, 0x100000}, {19, 2}, {20, 2},
                                          {23, 64u << 20}};
    // The adapter values go into all three profiles, the colour depth into profile 0 alone, and
    // the size into whichever profile is current.
    for (u32 p = 0; p < 3; ++p)
        for (const auto& r : REPORTED) table.deviceSetSetting(device, p, r[0], r[1], 0);
    table.deviceSetSetting(device, 0, GR_SETTING_COLOR_DEPTH, 32, 0);
    ReportSize(device, table);
}

u32 QueryAdapter(u32 backEnd, const u8* record) {
    const auto& adapters = S().adapters[backEnd - GR_API_DX8];
    const u32 index = GrCmdGetU32(record, GR_ADAPTER_OFS_ADAPTER);
    if (index >= adapters.size()) return GR_RESULT_NO_DEVICE;
    const GrRecordAdapter& a = adapters[index];
    const u32 capacity = GrCmdGetU32(record, GR_ADAPTER_OFS_CAPACITY);
    // Each output pointer is optional. The capacity includes the terminator: with 8, "Record
    // Adapter" is cut to 7 characters and a zero. A capacity of 0 is skipped, since capacity - 1
    // would wrap around.
    if (auto* name = GrCmdGetPtrAs<char16_t>(record, GR_ADAPTER_OFS_NAME_PTR); name && capacity) {
        const size_t n = std::min<size_t>(a.name.size(), capacity - 1);
        std::copy_n(a.name.data(), n, name);
        name[n] = 0;
    }
    if (auto* flags = GrCmdGetPtrAs<u32>(record, GR_ADAPTER_OFS_FLAGS_PTR)) *flags = a.flags;
    if (auto* memory = GrCmdGetPtrAs<u32>(record, GR_ADAPTER_OFS_MEMORY_PTR)) *memory = a.videoMemory;
    return GR_RESULT_OK;
}

u32 DisplayMode(u32 backEnd, const u8* record) {
    const auto& adapters = S().adapters[backEnd - GR_API_DX8];
    const u32 index = GrCmdGetU32(record, GR_MODE_OFS_ADAPTER);
    if (index >= adapters.size()) return GR_RESULT_NO_DEVICE;
    const u32 mode = GrCmdGetU32(record, GR_MODE_OFS_MODE);
    // A mode past the end has its own result, so a caller can tell the end of the mode list from a
    // missing adapter.
    if (mode >= adapters[index].modes.size()) return GR_RESULT_BAD_MODE;
    // The depth is reported as 24 or 16 only: a 32-bit mode comes back as 24. Unlike in the
    // adapter query, all four output pointers must be supplied.
    const GrRecordAdapter::Mode& m = adapters[index].modes[mode];
    *GrCmdGetPtrAs<u32>(record, GR_MODE_OFS_WIDTH_PTR) = m.width;
    *GrCmdGetPtrAs<u32>(record, GR_MODE_OFS_HEIGHT_PTR) = m.height;
    *GrCmdGetPtrAs<u32>(record, GR_MODE_OFS_BITS_PTR) = m.bits >= 24 ? 24 : 16;
    *GrCmdGetPtrAs<u32>(record, GR_MODE_OFS_REFRESH_PTR) = m.refresh;
    return GR_RESULT_OK;
}

// What the back-end itself does with a record, before the scripted answer.
void Act(u32 backEnd, u32 device, const u8* record, u32* builtIn) {
    State& s = S();
    switch (GrCmdOpcode(record)) {
    case GR_CMD_CREATE_DEVICE: {
        // The table is copied and stored before anything is reported, because ReportAdapter calls
        // back into the program, and later size reports need it after the record is gone.
        const GrDdiCallbacks& table = s.tables[device] =
            *GrCmdGetPtrAs<const GrDdiCallbacks>(record, GR_CREATE_OFS_CALLBACKS_PTR);
        if (s.reporting) ReportAdapter(device, table);
        break;
    }
    case GR_CMD_APPLY_CHANGES:
        if (auto it = s.tables.find(device); s.reporting && it != s.tables.end()) ReportSize(device, it->second);
        break;
    case GR_CMD_WINDOW:
        *GrCmdGetPtrAs<PlatWindow*>(record, GR_WINDOW_OFS_RESULT_PTR) = GrRecordWindow();
        break;
    case GR_CMD_CAPTURE: {
        // The record gives the destination size, while the source comes from
        // GrRecordSetCaptureSource; until that is called the callback gets null pixels and a 0 x 0
        // source. It runs before the submission returns.
        const u32 size[2] = {GrCmdGetU32(record, GR_CAPTURE_OFS_WIDTH), GrCmdGetU32(record, GR_CAPTURE_OFS_HEIGHT)};
        GrCmdGetCaptureCallback(record)(GrCmdGetPtr(record, GR_CAPTURE_OFS_DEST_PTR),
                                        GrCmdGetU32(record, GR_CAPTURE_OFS_FORMAT), size, s.capturePixels,
                                        s.captureFormat, s.captureSize, s.capturePitch);
        break;
    }
    case GR_CMD_ADAPTER_QUERY:
        *builtIn = QueryAdapter(backEnd, record);
        break;
    case GR_CMD_DISPLAY_MODE:
        *builtIn = DisplayMode(backEnd, record);
        break;
    default:
        break;
    }
}

template <u32 BACK_END>
u32 Entry(u32 device, u32 byteCount, const void* first) {
    State& s = S();
    // Counts submissions, including empty or malformed ones. The number is stored with each
    // record, so records sent together share it, starting at 1.
    ++s.calls;
    const u8* p = static_cast<const u8*>(first);
    const u8* end = p + byteCount;
    u32 last = GR_RESULT_OK;
    while (p < end) {
        // A malformed record ends the whole submission, but the records before it have already
        // been logged and acted on.
        if (end - p < GR_CMD_HEADER_SIZE) return GR_RESULT_UNKNOWN;
        u32 size = GrCmdSize(p);
        // A batch carries further records behind its own fields, so its full length comes from a
        // field in the record. The header size is compared first to make sure that field is
        // present.
        if (GrCmdOpcode(p) == GR_CMD_DRAW_BATCH && size >= GR_CMD_SIZE_DRAW_BATCH)
            size = GrCmdGetU32(p, GR_BATCH_OFS_SIZE);
        // A size below the header, above all 0, would keep p from moving on and loop forever.
        if (size < GR_CMD_HEADER_SIZE || size % 4 || size > u64(end - p)) return GR_RESULT_UNKNOWN;
        const u32 opcode = GrCmdOpcode(p);
        ++s.records;
        s.bytes += size;
        // The bytes are copied because the buffer is the caller's. Logging comes before Act and
        // the hook, so code called from either already finds the record; with keep off the
        // counters still rise.
        if (s.keep) s.log.push_back(GrRecorded{BACK_END, device, s.calls, std::vector<u8>(p, p + size)});
        u32 result = GR_RESULT_OK;
        Act(BACK_END, device, p, &result);
        // The hook runs after the built-in behaviour and can see its outputs. A scripted result
        // then replaces only the returned code; whatever Act wrote stays written.
        if (auto hook = s.hooks.find(opcode); hook != s.hooks.end() && hook->second) hook->second(device, p);
        if (auto r = s.results[BACK_END - GR_API_DX8].find(opcode); r != s.results[BACK_END - GR_API_DX8].end())
            result = r->second;
        last = result;
        p += size;
    }
    // Only the last record decides: a failure followed by a success returns OK. A lost device or a
    // batch error in last place is reported as OK too.
    return last == GR_RESULT_DEVICE_LOST || last == GR_RESULT_BATCH_ERROR ? GR_RESULT_OK : last;
}

}  // namespace

void GrRecordInstall() {
    State& s = S();
    // Replacing the state drops earlier hooks, results, logs and counters, so the adapters must be
    // filled in afterwards.
    s = State{};
    s.adapters[0] = s.adapters[1] = DefaultAdapters();
    GrDeviceSetCommandEntry(GR_API_DX8, Entry<GR_API_DX8>);
    GrDeviceSetCommandEntry(GR_API_DX9, Entry<GR_API_DX9>);
}

void GrRecordSetKeep(bool keep) {
    S().keep = keep;
}

void GrRecordSetReporting(bool on) {
    S().reporting = on;
}

void GrRecordSetResult(u32 backEnd, u32 opcode, u32 result) {
    S().results[backEnd - GR_API_DX8][opcode] = result;
}

void GrRecordSetHook(u32 opcode, std::function<void(u32, const u8*)> hook) {
    // An empty function switches the hook off, as Entry tests it before calling.
    S().hooks[opcode] = std::move(hook);
}

void GrRecordSetAdapters(u32 backEnd, std::vector<GrRecordAdapter> adapters) {
    S().adapters[backEnd - GR_API_DX8] = std::move(adapters);
}

void GrRecordSetCaptureSource(const void* pixels, u32 format, u32 width, u32 height, u32 pitch) {
    State& s = S();
    // Only the pointer is kept, so the pixels must outlive every capture that follows.
    s.capturePixels = pixels;
    s.captureFormat = format;
    s.captureSize[0] = width;
    s.captureSize[1] = height;
    s.capturePitch = pitch;
}

const std::vector<GrRecorded>& GrRecordLog() {
    return S().log;
}

void GrRecordClear() {
    // Empties the log alone; the call, record and byte counters keep running until the next
    // GrRecordInstall.
    S().log.clear();
}

std::vector<GrRecorded> GrRecordOfOpcode(u32 opcode) {
    // The result holds copies, so it stays valid after GrRecordClear, unlike the reference from
    // GrRecordLog.
    std::vector<GrRecorded> out;
    for (const GrRecorded& r : S().log)
        if (r.Opcode() == opcode) out.push_back(r);
    return out;
}

std::vector<u32> GrRecordOpcodes(u32 device) {
    std::vector<u32> out;
    for (const GrRecorded& r : S().log)
        if (r.device == device) out.push_back(r.Opcode());
    return out;
}

u32 GrRecordCallCount() {
    return S().calls;
}

u64 GrRecordRecordCount() {
    return S().records;
}

u64 GrRecordByteCount() {
    return S().bytes;
}

const GrDdiCallbacks* GrRecordCallbacks(u32 device) {
    auto it = S().tables.find(device);
    // Null means no creation was recorded for the device. Otherwise the pointer leads into a map
    // whose entries don't move, and it lasts until GrRecordInstall.
    return it == S().tables.end() ? nullptr : &it->second;
}

PlatWindow* GrRecordWindow() {
    // Only the address has meaning; there is a single byte behind it, so the result may be
    // compared but not dereferenced.
    return reinterpret_cast<PlatWindow*>(&s_window);
}

std::vector<GrRecorded> GrRecordBatchRecords(const GrRecorded& batch) {
    std::vector<GrRecorded> out;
    if (batch.Opcode() != GR_CMD_DRAW_BATCH) return out;
    // Entry logs a batch as one record, so the nested ones are cut out here, starting behind the
    // batch's own fields. They inherit its back-end, device and call number.
    const u8* p = batch.bytes.data() + GR_CMD_SIZE_DRAW_BATCH;
    const u8* end = batch.bytes.data() + batch.bytes.size();
    while (p + GR_CMD_HEADER_SIZE <= end) {
        const u32 size = GrCmdSize(p);
        // A broken nested size ends the walk, and the records read so far are still returned.
        if (size < GR_CMD_HEADER_SIZE || size > u64(end - p)) break;
        out.push_back(GrRecorded{batch.backEnd, batch.device, batch.call, std::vector<u8>(p, p + size)});
        p += size;
    }
    return out;
}

// Gr id objects: per-type id tables, typed lookups, and which objects each device's back-end holds.
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/IdMgr.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrInternal.h"

namespace {

// Objects get an id from the table of their type, and bitsets per device record which ids that
// device holds. Giving up an id, by destruction or directly, first queues a release command on
// each device whose bit is set and then frees the table slot. A second bitset per device gathers
// the textures in use; it is sent as raw words and cleared by a separate call, so sending has to
// come before clearing. Device ids index the records directly, and the command loops leave out
// index 0.
constexpr u32 BITSET_STEP = 64;  // words

// Built on first use; the tables never shrink.
constinit CIdMgr<GrIdObject>* s_tables[GR_ID_TYPE_COUNT] = {};

CIdMgr<GrIdObject>& Table(u32 type) {
    if (!s_tables[type]) [[unlikely]]
        s_tables[type] = new CIdMgr<GrIdObject>();
    return *s_tables[type];
}

// Bit n of a set stands for id n. usedCount is the number of bits set in used, so the two must
// change together.
struct DeviceRecord {
    Array<u32> held[GR_ID_TYPE_COUNT];
    Array<u32> used{BITSET_STEP};
    u32 usedCount = 0;
    DeviceRecord() {
        for (Array<u32>& set : held) set.SetStep(BITSET_STEP);
    }
};

constinit Array<DeviceRecord> s_records;
// Set when an object of the type is first marked held and left set until the test reset, so it
// means "perhaps held" and only saves a walk over the devices.
constinit u32 s_typeHeld[GR_ID_TYPE_COUNT] = {};

// For writers: adds records up to deviceId. Readers use FindRecord, which creates nothing.
DeviceRecord& Record(u32 deviceId) {
    if (deviceId >= s_records.Count()) [[unlikely]] {
        // This id would keep the loop below running for any 32-bit count.
        ASSERT(deviceId != 0xFFFFFFFF);
        while (s_records.Count() <= deviceId) s_records.Add();
    }
    return s_records[deviceId];
}

DeviceRecord* FindRecord(u32 deviceId) {
    return deviceId < s_records.Count() ? &s_records[deviceId] : nullptr;
}

// Id 70 is bit 6 of word 2, so the set grows to at least 3 words.
void SetBit(Array<u32>& set, u32 n) {
    const u32 word = n / 32;
    if (word >= set.Count()) set.SetCount(word + 1, true);
    set[word] |= 1u << (n % 32);
}

// Ids past the end of the set read as clear, so a set need not cover every id.
bool TestBit(const Array<u32>& set, u32 n) {
    const u32 word = n / 32;
    return word < set.Count() && (set[word] >> (n % 32) & 1);
}

// Has no range check: the caller must have seen the bit set with TestBit.
void ClearBit(Array<u32>& set, u32 n) {
    set[n / 32] &= ~(1u << (n % 32));
}

// Indexed by type; 0 marks types without a handle tag. Types 2 and 4 share a tag, as do 9 and 10,
// so a matching tag alone doesn't settle the type.
constexpr u32 TYPE_TAGS[GR_ID_TYPE_COUNT] = {
    0, HandleKey("grdv"), HandleKey("grgm"), 0, HandleKey("grgm"), 0,
    HandleKey("grmd"), HandleKey("grpg"), 0, HandleKey("grmp"), HandleKey("grmp"), 0,
};

}  // namespace

// ---- Id objects -----------------------------------------------------------------------------------

GrIdObject::~GrIdObject() {
    // Destroying the object therefore also tells the devices that hold it; without this the table
    // would keep a dangling pointer.
    GrIdObjectDestroy(this);
}

u32 GrIdTypeTag(u32 type) {
    ASSERT(type < GR_ID_TYPE_COUNT);
    return TYPE_TAGS[type];
}

// The object should have no id yet: m_id is overwritten and an earlier slot would not be freed.
u32 GrIdAssign(u32 type, GrIdObject* object) {
    ASSERT(type < GR_ID_TYPE_COUNT);
    ASSERT(object);
    const u32 id = Table(type).Create(object);
    object->m_id = id;
    object->m_type = type;
    return id;
}

GrIdObject* GrIdObjectFromHandle(u32 type, HandleRecord* handle) {
    ASSERT(type < GR_ID_TYPE_COUNT);
    // Only the types with a tag are ever looked up this way, so the object is a Gr id object.
    auto* object = static_cast<GrIdObject*>(HandleGetObject(handle, TYPE_TAGS[type]));
    ASSERT(object);
    // Needed because of the shared tags: a handle of type 2 passes the tag check for type 4 and is
    // caught here.
    if (object->Type() != type) {
        LogPrintA(2, "Unexpected type on id object.  Expected %u, got %u.\n", type, object->Type());
        FATAL("");
    }
    return object;
}

// For ids that must be live. Id 0 passes the checks when its slot is empty, so it ends in the
// logged failure; GrIdFind returns null instead.
GrIdObject* GrIdLookup(u32 type, u32 id) {
    ASSERT(type < GR_ID_TYPE_COUNT);
    CIdMgr<GrIdObject>& table = Table(type);
    ASSERT(id < table.SlotCount());
    GrIdObject* object = table.Find(id);
    ASSERT(object || id == 0);
    if (!object) {
        LogPrintA(2, "Dereferenced id object of type %u is null.\n", type);
        FATAL("");
    }
    ASSERT(object->Type() == type);
    return object;
}

GrIdObject* GrIdFind(u32 type, u32 id) {
    ASSERT(type < GR_ID_TYPE_COUNT);
    CIdMgr<GrIdObject>& table = Table(type);
    return id < table.SlotCount() ? table.Find(id) : nullptr;
}

void GrIdObjectReleaseId(GrIdObject* object) {
    ASSERT(object->m_id != GR_ID_NONE);
    ASSERT(object->m_type < GR_ID_TYPE_COUNT);
    // The devices have to drop the id before its slot is freed, or a new object given the same id
    // would seem to be held already.
    GrIdRelease(object->m_type, object->m_id);
    Table(object->m_type).Free(object->m_id);
    object->m_id = GR_ID_NONE;
    object->m_type = GR_ID_TYPE_NONE;
}

// Does nothing for an object without an id, so it may follow an explicit GrIdObjectReleaseId, as
// happens in the destructor.
void GrIdObjectDestroy(GrIdObject* object) {
    ASSERT((object->m_id == GR_ID_NONE) == (object->m_type == GR_ID_TYPE_NONE));
    if (object->m_id != GR_ID_NONE) GrIdObjectReleaseId(object);
}

// ---- Residency ------------------------------------------------------------------------------------

void GrIdMarkHeld(u32 deviceId, u32 type, u32 id) {
    ASSERT(type < GR_ID_TYPE_COUNT);
    SetBit(Record(deviceId).held[type], id);
    s_typeHeld[type] = 1;
}

u32 GrIdRelease(u32 type, u32 id) {
    ASSERT(type < GR_ID_TYPE_COUNT);
    if (!s_typeHeld[type]) return 0;
    // Highest device first; there is no device 0.
    for (u32 device = s_records.Count(); device-- > 1;) {
        Array<u32>& held = s_records[device].held[type];
        if (!TestBit(held, id)) continue;
        // Clearing the bit along with the command means each holding device gets one release; a
        // repeated call finds nothing to send.
        ClearBit(held, id);
        void* record = GrDeviceCommandAlloc(device, 0, GR_CMD_SIZE_RELEASE);
        GrCmdSetU32(record, GR_CMD_OFS_OPCODE, GR_CMD_RELEASE);
        GrCmdSetU32(record, GR_RELEASE_OFS_TYPE, type);
        GrCmdSetU32(record, GR_RELEASE_OFS_ID, id);
    }
    return 0;
}

void GrIdMarkUsed(u32 deviceId, u32 count, const u32* ids, u32 mask, float weight) {
    ASSERT(!(weight < 0.0f));
    DeviceRecord& record = Record(deviceId);
    for (u32 i = 0; i < count; ++i) {
        const u32 id = ids[i];
        if (id == GR_ID_NONE) continue;
        // With fewer than 32 ids, bit i of the mask selects ids[i]: count 3 and mask 5 take the
        // first and third. Longer lists ignore the mask, which has no bits for them.
        if (count < 32 && !(mask >> i & 1)) continue;
        // Repeated ids are skipped so that usedCount counts distinct ones.
        if (TestBit(record.used, id)) continue;
        SetBit(record.used, id);
        ++record.usedCount;
    }
}

void GrIdSendUsedTextures(u32 deviceId) {
    DeviceRecord* record = FindRecord(deviceId);
    if (!record) return;
    const u32 words = record->used.Count();
    if (!words) return;
    // The command carries the whole set, zero words included, so its size follows the highest id
    // marked rather than the number of textures.
    void* out = GrDeviceCommandAlloc(deviceId, 1, GR_CMD_SIZE_TEXTURES_USED + 4 * words);
    GrCmdSetU32(out, GR_CMD_OFS_OPCODE, GR_CMD_TEXTURES_USED);
    GrCmdSetU32(out, GR_USED_OFS_WORD_COUNT, words);
    std::memcpy(static_cast<u8*>(out) + GR_USED_OFS_WORDS, record->used.Data(), 4 * words);
}

// Zeroes the words but keeps their number, so a later send still carries the set, now as zeros.
void GrIdClearUsed(u32 deviceId) {
    DeviceRecord* record = FindRecord(deviceId);
    if (!record) return;
    if (record->used.Count()) std::memset(record->used.Data(), 0, 4 * record->used.Count());
    record->usedCount = 0;
}

// region holds x0, y0, x1, y1 in that order. Devices that don't hold the texture get no command.
void GrIdNotifyTextureChanged(u32 textureId, const u32* region) {
    if (!s_typeHeld[GR_ID_TEXTURE]) return;
    for (u32 device = s_records.Count(); device-- > 1;) {
        if (!TestBit(s_records[device].held[GR_ID_TEXTURE], textureId)) continue;
        void* record = GrDeviceCommandAlloc(device, 1, GR_CMD_SIZE_TEXTURE_CHANGED);
        GrCmdSetU32(record, GR_CMD_OFS_OPCODE, GR_CMD_TEXTURE_CHANGED);
        GrCmdSetU32(record, GR_CHANGED_OFS_TEXTURE, textureId);
        GrCmdSetU32(record, GR_CHANGED_OFS_X0, region[0]);
        GrCmdSetU32(record, GR_CHANGED_OFS_Y0, region[1]);
        GrCmdSetU32(record, GR_CHANGED_OFS_X1, region[2]);
        GrCmdSetU32(record, GR_CHANGED_OFS_Y1, region[3]);
    }
}

// Drops the bits without queuing releases. The record itself stays, since later device ids depend
// on its place.
void GrIdForgetDevice(u32 deviceId) {
    DeviceRecord* record = FindRecord(deviceId);
    if (!record) return;
    for (Array<u32>& set : record->held) set.Free();
    record->used.Free();
    record->usedCount = 0;
}

bool GrIdIsHeld(u32 deviceId, u32 type, u32 id) {
    ASSERT(type < GR_ID_TYPE_COUNT);
    const DeviceRecord* record = FindRecord(deviceId);
    return record && TestBit(record->held[type], id);
}

bool GrIdIsUsed(u32 deviceId, u32 id) {
    const DeviceRecord* record = FindRecord(deviceId);
    return record && TestBit(record->used, id);
}

u32 GrIdGetUsedCount(u32 deviceId) {
    const DeviceRecord* record = FindRecord(deviceId);
    return record ? record->usedCount : 0;
}

u32 GrIdGetUsedWordCount(u32 deviceId) {
    const DeviceRecord* record = FindRecord(deviceId);
    return record ? record->used.Count() : 0;
}

void GrIdResetForTest() {
    for (CIdMgr<GrIdObject>*& table : s_tables) {
        if (!table) continue;
        // Live objects would later try to free ids in a deleted table, so there must be none left.
        for (u32 id = 1; id < table->SlotCount(); ++id) ASSERT(!table->Find(id));
        delete table;
        table = nullptr;
    }
    s_records.Free();
    std::memset(s_typeHeld, 0, sizeof s_typeHeld);
}

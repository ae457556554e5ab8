// The preview character's dressing: the appearance word and, per equipment slot, the item the server
// equipped. Item models may still be downloading; their slots stay empty until the files have data.
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Item/ItemCliApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelApi.h"
#include "Net/Download/DnFront.h"
#include "Ui/CharCreate/CharCreate.h"
#include "Ui/UiGame.h"
#include "Ui/UiPregame.h"

namespace {

constexpr u32 EQUIP_SLOTS = 9;
constexpr u32 TABLE_START_BUCKETS = 8;
constexpr u32 TABLE_LIMIT = 1024;
constexpr u32 EQUIP_HEAD = 4;
constexpr u32 INDICATOR = 0;
constexpr u32 INDICATOR_ADD = 64, INDICATOR_REMOVE = 65;

// ---- Landed services ----------------------------------------------------------------------------------------

void LandedRequest(u32 fileId) {
    DnRequestFiles(1, &fileId, DN_REQ_URGENT);
}
HandleRecord* LandedOpen(u32 fileId) {
    u32 error = 0;
    return FileOpenId(fileId, FILE_READ, &error);
}
u32 LandedSize(HandleRecord* file) {
    return FileGetSize(file);
}
void LandedClose(HandleRecord* file) {
    HandleClose(file);
}
const ItemCliItemInfo* LandedInfo(u32 item) {
    return ItemCliGetItemInfo(item);
}
// The list lives in a static array, so the pointer handed back holds only until the next call
// refills it. An empty manifest gives a null pointer and a count of 0.
void LandedComposite(u32 fileId, u32** files, u32* count) {
    static Array<u32> manifest;
    manifest.Clear();
    CompositeAddFilesToManifest(1, &fileId, &manifest);
    *files = manifest.Count() ? &manifest[0] : nullptr;
    *count = manifest.Count();
}
bool LandedAwaiting() {
    // Starts at 0, so a broadcast that no frame answers reads as not waiting.
    u32 answer = 0;
    FrameBroadcast(UI_MSG_LOST_HANDLED_QUERY, 0, reinterpret_cast<uptr>(&answer));
    return answer == 1;
}
void LandedEditBudget(bool on) {
    GrTextureSetEditBudget(on);
}
constexpr CrFileServices LANDED = {LandedRequest, LandedOpen,      LandedSize,     LandedClose,
                                   LandedInfo,    LandedComposite, LandedAwaiting, LandedEditBudget};
CrFileServices s_services = LANDED;

// ---- The readiness table ------------------------------------------------------------------------------------

struct FileRecord {
    u32 fileId;  // first: the table's key
    HashNode node;
    HandleRecord* file;
    // Set once the file is seen with a size above 0 and kept for the life of the record, so later
    // queries return without touching the file services.
    bool ready;
};

struct FileTable {
    HashTable table;
    bool live = false;
};
FileTable s_files;

// Builds the table on first use. CrFileTableFree clears the live flag, so a query made after it
// starts a new, empty table here.
HashTable* Table() {
    if (!s_files.live) {
        HashConstruct(&s_files.table);
        HashInitialize(&s_files.table, HASH_NODE_OFFSET(FileRecord, node), TABLE_START_BUCKETS);
        HashSetLimit(&s_files.table, TABLE_LIMIT);
        s_files.live = true;
    }
    return &s_files.table;
}

// ---- The doll ---------------------------------------------------------------------------------------------

struct Doll {
    CrContext* c = nullptr;
    u32 frame = 0;
    u32 profession = 0;
    u32 group = 3;  // no group or sex: the first dressing counts as a change
    u32 sex = 2;
    // One bit per equipment slot whose item files are not ready yet: slot 4 sets 1 << 4 = 16.
    // Retry works from these bits.
    u32 waiting = 0;
    bool showHead = false;
};

Doll* DollOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Doll*>(*msg->instance) : nullptr;
}

// With no valid scene frame the message is dropped. SendWord and SendItem pass the address of a
// local, so the value is good only while the send runs.
void SendScene(const Doll* d, u32 code, uptr value) {
    if (d->c->sceneFrame && FrameIsValid(d->c->sceneFrame)) FrameSendMsg(d->c->sceneFrame, code, value, 0);
}

void SendWord(const Doll* d) {
    const u32 word = CrGetWord(d->c);
    SendScene(d, UI_PREGAME_SET_APPEARANCE, reinterpret_cast<uptr>(&word));
}

void SendItem(const Doll* d, u32 item, u32 equip) {
    const u32 pair[2] = {item, equip};
    SendScene(d, UI_PREGAME_SET_SLOT_ITEM, reinterpret_cast<uptr>(pair));
}

void Indicator(const Doll* d, u32 code, u32 equip) {
    if (const u32 indicator = FrameGetChild(d->frame, INDICATOR)) FrameSendMsg(indicator, code, equip, 0);
}

// Sends a slot's item after the last checks. The waiting bit is cleared before the step rules can
// zero the item, so a ready item that the current step hides is not polled again.
void Apply(Doll* d, u32 equip, u32 item) {
    if (item) {
        d->waiting &= ~(1u << equip);
        Indicator(d, INDICATOR_REMOVE, equip);
    }
    const u32 step = CrGetStep(d->c);
    // Outside the body step, equipment slots 0, 1 and the head are sent as empty. In the body step
    // only the head can be hidden, and the show-head flag decides it.
    if (step != CR_STEP_BODY) {
        if (equip == 0 || equip == 1 || equip == EQUIP_HEAD) item = 0;
    } else if (equip == EQUIP_HEAD && !d->showHead) {
        item = 0;
    }
    // CrItemFilesReady reports an unknown item as ready, so such an id gets this far and is turned
    // into an empty slot here.
    if (item && !s_services.itemInfo(item)) {
        LogPrintA(2, "Invalid item id %u set on slot %u", item, equip);
        item = 0;
    }
    SendItem(d, item, equip);
}

// Sends one creation slot to the scene, or parks it. A slot with no equipment counterpart, or one
// that is busy, is left as it is.
void UpdateSlot(Doll* d, u32 slot) {
    const u32 equip = CrSlotToEquipSlot(slot);
    if (equip == CR_SLOT_NONE || CrIsSlotBusy(d->c, slot)) return;
    const u32 item = CrGetSlotItem(d->c, slot);
    if (item && !CrItemFilesReady(item)) {
        // The scene slot is emptied first, so the previous item does not stay on while the new one
        // loads. The bit then makes Retry poll this slot on each draw.
        SendItem(d, 0, equip);
        d->waiting |= 1u << equip;
        Indicator(d, INDICATOR_ADD, equip);
        return;
    }
    Apply(d, equip, item);
}

void UpdateAll(Doll* d) {
    for (u32 slot = 0; slot < CR_SLOTS; ++slot) UpdateSlot(d, slot);
}

void SyncShowHead(Doll* d) {
    const bool on = CrTestFlags(d->c, CR_FLAG_SHOW_HEAD);
    if (on == d->showHead) return;
    // Stored before the update because Apply reads it. The 0 below is a creation slot, which
    // UpdateSlot translates, not equipment slot 0.
    d->showHead = on;
    UpdateSlot(d, 0);
}

// Runs on field and sex changes. If sex, profession and chapter group are all as last recorded,
// the appearance word alone is sent; otherwise the slots are emptied, the word sent and the items
// put back, in that order.
void DressAnew(Doll* d) {
    const u32 sex = CrGetSex(d->c), profession = CrGetProfession(d->c), group = CrGetChapterGroup(d->c);
    const bool changed = sex != d->sex || profession != d->profession || group != d->group;
    d->sex = sex;
    d->profession = profession;
    d->group = group;
    if (!changed) {
        SendWord(d);
        return;
    }
    for (u32 e = 0; e < EQUIP_SLOTS; ++e) SendItem(d, 0, e);
    SendWord(d);
    UpdateAll(d);
}

// Runs at the start of each draw. While the account answer is pending, nothing here moves, neither
// the composites nor the model clock.
void Retry(Doll* d, float dt) {
    if (s_services.awaitingAccount()) return;
    // The loop also ends as soon as the last waiting bit is cleared, so a fully dressed doll costs
    // no slot lookups.
    for (u32 slot = 0; slot < CR_SLOTS && d->waiting; ++slot) {
        const u32 equip = CrSlotToEquipSlot(slot);
        if (equip == CR_SLOT_NONE || !(d->waiting & (1u << equip))) continue;
        const u32 item = CrGetSlotItem(d->c, slot);
        if (!item || CrItemFilesReady(item)) Apply(d, equip, item);
    }
    CompositeUpdateAll();
    ModelAdvanceClock(dt);
}

}  // namespace

const CrFileServices& CrLandedFileServices() {
    return LANDED;
}

// Replaces the whole set of calls; null restores the landed ones. Records already in the readiness
// table stay there with their handles.
void CrSetFileServicesForTest(const CrFileServices* services) {
    s_services = services ? *services : LANDED;
}

// Polls one file. The first call for an id requests the download and adds a record; later calls
// only try to open it and ask its size. With close false, the handle stays in the record until
// CrFileTableFree.
bool CrFileReady(u32 fileId, bool close) {
    // No model file: nothing to wait for (the file layer takes id 0 as misuse).
    if (fileId == 0) return true;
    HashTable* table = Table();
    auto* r = static_cast<FileRecord*>(HashFindU32(table, fileId));
    if (!r) {
        s_services.request(fileId);
        r = ::new (MemAlloc(sizeof(FileRecord), 0, "CrFileReady", __LINE__)) FileRecord{fileId, {}, nullptr, false};
        const u32 hash = HashWord(fileId);
        HashAdd(table, r, hash);
        // The masked hash is the index of the bucket the new record falls in, so the growth check
        // looks at that bucket after the add.
        HashGrow(table, hash & table->mask);
    }
    if (r->ready) return true;
    if (!r->file) r->file = s_services.open(fileId);
    // A file that opens but has size 0 is not ready. Its handle is kept, so the next call asks the
    // size again without reopening it.
    if (!r->file || s_services.size(r->file) == 0) return false;
    r->ready = true;
    if (close) {
        s_services.close(r->file);
        r->file = nullptr;
    }
    return true;
}

bool CrItemFilesReady(u32 item) {
    if (s_services.awaitingAccount()) return false;
    const ItemCliItemInfo* info = s_services.itemInfo(item);
    if (!info) return true;  // an unknown item is shown as none
    if (!(info->m_itemFlags & ITEM_FLAG_COMPOSITE)) return CrFileReady(info->m_fileId, true);
    u32* files = nullptr;
    u32 count = 0;
    s_services.compositeFiles(info->m_fileId, &files, &count);
    // Stops at the first file that is not ready, so a file later in the list is first requested
    // once those before it have arrived.
    for (u32 i = 0; i < count; ++i)
        if (!CrFileReady(files[i], true)) return false;
    return true;
}

u32 CrFileTableCount() {
    return s_files.live ? HashCount(&s_files.table) : 0;
}

u32 CrFileTableBuckets() {
    return s_files.live ? s_files.table.bucketCount : 0;
}

void CrFileTableFree() {
    if (!s_files.live) return;
    // Takes the first record until none is left. Each is unlinked before its memory is freed,
    // because the hash node lies inside the record.
    while (auto* r = static_cast<FileRecord*>(HashFirst(&s_files.table))) {
        HashRemove(&s_files.table, r);
        if (r->file) s_services.close(r->file);
        r->~FileRecord();
        MemFree(r);
    }
    HashDestroy(&s_files.table);
    s_files.live = false;
}

u32 CrDollWaiting(u32 doll) {
    // The handler check comes before the cast: only a frame run by this procedure has a Doll in
    // its user data.
    if (!FrameIsValid(doll) || !FrameHasHandler(doll, CrAppearanceDollProc)) return 0;
    const auto* d = reinterpret_cast<const Doll*>(FrameGetUserData(doll));
    return d ? d->waiting : 0;
}

u32 CrAppearanceDollProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 f = msg->frameId;
    Doll* d = DollOf(msg);
    switch (msg->code) {
        case FRAME_MSG_PROC_UNREGISTERED:
            // The readiness table is shared by all dolls, so it goes with the procedure's
            // registration and not with a single frame.
            CrFileTableFree();
            break;
        case FRAME_MSG_CREATE: {
            // The value points to a word that holds the context pointer, hence the two steps. The
            // doll borrows the context and does not free it.
            CrContext* c = value ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uptr*>(value)) : nullptr;
            ASSERT_MSG(c, "CharCreate: a step without the creation state");
            // Off for as long as the doll exists; the destroy case turns it on again.
            s_services.setEditBudget(false);
            d = ::new (MemAlloc(sizeof(Doll), 0, "CrAppearanceDoll", __LINE__)) Doll();
            *msg->instance = reinterpret_cast<uptr>(d);
            d->c = c;
            d->frame = f;
            FrameSetUserData(f, reinterpret_cast<uptr>(d));
            // Must exist before UpdateAll below, since Indicator silently drops its message when
            // the child is not there.
            FrameCreate(f, 0, INDICATOR, CrDownloadProc, 0, u"Download");
            const u32 heard[] = {CR_MSG_FIELD_CHANGED,     CR_MSG_SEX_CHANGED,  CR_MSG_SLOT_CHANGED,
                                 CR_MSG_SHOW_HEAD_CHANGED, CR_MSG_STEP_CHANGED, FRAME_MSG_DRAW_BEGIN};
            for (u32 code : heard) FrameSubscribe(f, code);
            SendWord(d);
            // Comes before UpdateAll so that the head slot is judged by the current flag and not
            // by the initial false.
            SyncShowHead(d);
            UpdateAll(d);
            FrameApplyForm(f, u"CharCreate-Doll");
            break;
        }
        case FRAME_MSG_DESTROY:
            s_services.setEditBudget(true);
            // Cleared before the doll is freed, so CrDollWaiting finds null and returns 0 instead
            // of reading released memory.
            FrameSetUserData(f, 0);
            if (d) {
                d->~Doll();
                MemFree(d);
            }
            *msg->instance = 0;
            break;
        case FRAME_MSG_SHOWN:
            if (d) SendScene(d, UI_PREGAME_SHOW_CREATION, value);
            break;
        case FRAME_MSG_DRAW_BEGIN:
            if (d) Retry(d, value ? *reinterpret_cast<const float*>(value) : 0);
            break;
        case CR_MSG_FIELD_CHANGED:
        case CR_MSG_SEX_CHANGED:
            if (d) DressAnew(d);
            break;
        case CR_MSG_SLOT_CHANGED:
            if (d && value < CR_SLOTS) UpdateSlot(d, static_cast<u32>(value));
            break;
        case CR_MSG_SHOW_HEAD_CHANGED:
            if (d) SyncShowHead(d);
            break;
        case CR_MSG_STEP_CHANGED:
            // Which slots Apply hides depends on the step, so each slot is worked out again.
            if (d) UpdateAll(d);
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

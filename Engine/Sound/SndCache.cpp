// The sound cache: one entry per sound file and control bits. An entry opens its file, waits for its
// bytes, has them decoded on the decode thread into a master device sound (or streams them), and
// starts the sounds that wait for it. Decoded bytes are kept within a budget by dropping idle entries.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Sound/SndInternal.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// Turns a request to play a name into a cached entry and starts the sounds waiting on it.
// SndCachePlay finds or makes the entry, creates a sound for it and calls Process, which runs Load
// until the entry has something to play or has failed. An entry that must wait stays on s_pending,
// and SndCacheProcessPending runs Process on it again. When its last sound leaves it moves to
// s_idle, where SndCacheTrim may delete it. The first play builds the shared table and lists, and
// SndCacheShutdown takes them down.
constexpr u64 MIB = 1024 * 1024;
constexpr u32 START_BUCKETS = 8;
constexpr u32 BUCKET_LIMIT = 1024;
constexpr u32 SCRIPT_CHUNK_FILE_TYPE = 8;
constexpr float LOAD_GATE_MIN_VOLUME = 0.01f;
constexpr u32 ALWAYS_LOADED_CHANNEL = 3;  // music and channel 4 load whatever the volume

BlockPool s_pool = {};
bool s_ready = false;
HashTable s_table;
ListHead s_pending;
// Entries that lost their last sound. SndCacheTrim deletes from this list alone, so an entry in
// use keeps its data even over budget.
ListHead s_idle;
// The sum of m_counted over the live entries: whatever changes one must change the other by the
// same amount, and SndCacheShutdown asserts that it ends at 0.
u64 s_bytesInUse = 0;
u64 s_budget = 0;
u32 s_pass = 0;

void EnsureState() {
    if (s_ready) return;
    HashConstruct(&s_table);
    HashInitialize(&s_table, HASH_NODE_OFFSET(CSndCacheImp, m_node), START_BUCKETS);
    HashSetLimit(&s_table, BUCKET_LIMIT);
    ListConstruct(&s_pending, LIST_OFFSET(CSndCacheImp, m_pendingLink));
    ListConstruct(&s_idle, LIST_OFFSET(CSndCacheImp, m_idleLink));
    s_ready = true;
}

// One file played with different key flags gets separate entries. Different pairs may still sum to
// the same key, which is why Lookup compares flags and name again.
u32 KeyOf(const char16_t* name, u32 flags) {
    return StrHashI(name) + (flags & SND_CACHE_KEY_FLAGS);
}

// The gate reads the entry's flags: those of the sound that made it.
bool LoadGateAllows(u32 flags) {
    // Looped sounds and channels from 3 up pass at once. Others need a volume of at least 0.01 and
    // room for a task: with a limit of 4, three running tasks pass and four do not.
    const u32 channel = flags & SND_FLAG_CHANNEL_MASK;
    if ((flags & SND_FLAG_LOOP) || channel >= ALWAYS_LOADED_CHANNEL) return true;
    return SndGetVolume(channel) >= LOAD_GATE_MIN_VOLUME && SndThreadGetTaskCount() < SndGetDecodeTaskLimit();
}

void Count(CSndCacheImp* entry, u32 bytes) {
    entry->m_counted += bytes;
    s_bytesInUse += bytes;
}

// The bytes go before the file is closed, since FileFreeData needs the open handle. Both pointers
// are cleared, so a second call, such as the destructor's, does nothing.
void ReleaseData(CSndCacheImp* entry) {
    if (entry->m_data) FileFreeData(entry->m_file, entry->m_data);
    entry->m_data = nullptr;
    entry->m_dataSize = 0;
    if (entry->m_file) HandleClose(entry->m_file);
    entry->m_file = nullptr;
}

// Step 1.7: false while the task runs.
bool PollDecode(CSndCacheImp* entry) {
    // The task was given the entry's file and bytes, so they are released once it has ended. A
    // task that ends without a sound makes the entry invalid, and Process then skips Load.
    SndDevSound* master = nullptr;
    if (!entry->PollTask(&entry->m_task, &master)) return false;
    entry->m_master = master;
    entry->m_valid = master != nullptr;
    Count(entry, entry->m_decoded);
    ReleaseData(entry);
    return true;
}

// The loading steps; false while the entry must wait (for bytes or for its task).
bool Load(CSndCacheImp* entry) {
    // Tested first because the file stays open during decoding: without this, the next call would
    // read it again and create a second task.
    if (entry->m_task) return PollDecode(entry);
    if (!entry->m_file) {
        entry->m_valid = 0;
        return true;
    }
    // A size of 0 is taken as bytes that have not arrived, so the entry stays pending and is asked
    // again.
    if (FileGetSize(entry->m_file) == 0) return false;
    u32 size = 0;
    entry->m_data = FileReadData(entry->m_file, &size);
    entry->m_dataSize = size;
    if (RiffGetType(size, entry->m_data) == SCRIPT_CHUNK_FILE_TYPE) {
        if (HRiff riff = RiffOpen(RIFF_FLAG_USER_DATA, size, entry->m_data)) {
            entry->m_script = SndScriptCodeCreate(entry->m_name, riff);
            // The riff was opened over m_data, so it closes before ReleaseData frees those bytes.
            HandleClose(riff);
        }
        if (entry->m_script) Count(entry, size);
        else entry->m_valid = 0;
        ReleaseData(entry);
        return true;
    }
    // A refusal is not a wait: true is returned without a master, so Process goes on to the sounds
    // instead of keeping the entry pending.
    if (!LoadGateAllows(entry->m_flags)) {
        ReleaseData(entry);
        return true;
    }
    // Made before the choice between streaming and decoding, because both kinds of task are given
    // the filter.
    if (entry->m_flags & SND_FLAG_FILTERED) entry->m_filter = SndFilterCreate(nullptr);
    if (SndShouldStream(entry->m_data, size, entry->m_flags)) {
        // The file and its bytes are kept here, because CreateStreamTask hands them to the task of
        // each stream. The flag also stops Process from calling Load again.
        entry->m_flags |= SND_FLAG_STREAMED;
        return true;
    }
    entry->m_task = SndDecodeTaskCreate(entry->m_file, entry->m_data, size, entry->m_flags, entry->m_filter);
    return PollDecode(entry);
}

void SetPending(CSndCacheImp* entry, bool pending) {
    const bool linked = ListIsLinked(&entry->m_pendingLink);
    if (pending && !linked) ListNodeLink(&s_pending, entry, LIST_LINK_BEFORE, nullptr);
    if (!pending && linked) ListNodeUnlink(&entry->m_pendingLink);
}

void Process(CSndCacheImp* entry) {
    if (entry->m_valid && !entry->m_master && !entry->m_script && !(entry->m_flags & SND_FLAG_STREAMED) &&
        !Load(entry)) {
        SetPending(entry, true);
        return;
    }
    const bool streamed = (entry->m_flags & SND_FLAG_STREAMED) != 0;
    // A fresh number marks the sounds this pass has tried. With sounds A, B and C, starting A
    // sends the walk back to the head, where A is skipped by its mark and B comes next; so the
    // walk ends although the list may change.
    const u32 pass = ++s_pass;
    bool waiting = false;
    // A start may steal the voice of another sound of this entry: the walk then begins again,
    // past the sounds this pass has seen.
    for (bool again = true; again;) {
        again = false;
        for (auto* s = static_cast<CSoundImp*>(ListFirst(&entry->m_sounds)); s;
             s = static_cast<CSoundImp*>(ListNext(&entry->m_sounds, s))) {
            if (s->m_visit == pass) continue;
            s->m_visit = pass;
            if (s->GetDeviceSound() || s->GetScriptContext() || s->IsVirtual()) continue;
            // A stream that is not ready keeps the entry pending without holding up the other
            // sounds; a ready one goes on to Start.
            if (streamed && entry->m_valid && !s->StartStream()) {
                waiting = true;
                continue;
            }
            if (entry->IsScript()) {
                s->AttachScript(entry->m_script);
                continue;
            }
            // The entry outlives a destroyed sound: RemoveSound at most moves it to the idle list,
            // so it can still be used below.
            if (!s->Start()) SndSoundDestroy(s);
            again = true;
            break;
        }
    }
    SetPending(entry, waiting);
    if (entry->m_filter) SndFilterChainReset(entry->m_filter);
}

CSndCacheImp* Lookup(const char16_t* name, u32 flags) {
    const u32 key = KeyOf(name, flags);
    const u32 bits = flags & SND_CACHE_KEY_FLAGS;
    return static_cast<CSndCacheImp*>(HashScan(&s_table, key, [&](const void* e) {
        const auto* entry = static_cast<const CSndCacheImp*>(e);
        return (entry->m_flags & SND_CACHE_KEY_FLAGS) == bits && StrCmpI(entry->m_name, name) == 0;
    }));
}

}  // namespace

// ---- Entries ---------------------------------------------------------------------------------------

void* CSndCacheImp::operator new(size_t size) {
    ASSERT(size == sizeof(CSndCacheImp));
    return PoolAlloc(&s_pool, sizeof(CSndCacheImp), __FILE_NAME__);
}
void CSndCacheImp::operator delete(void* block) {
    PoolFree(&s_pool, block);
}

// Construction also enters the entry in the table and on the pending list. If the file does not
// open, the entry stays but is invalid, so later plays of the name find it and do not try the file
// again while it is cached.
CSndCacheImp::CSndCacheImp(const char16_t* name, u32 flags) : m_key(KeyOf(name, flags)), m_flags(flags) {
    ListInitOffset(&m_pendingLink, LIST_OFFSET(CSndCacheImp, m_pendingLink));
    ListInitOffset(&m_idleLink, LIST_OFFSET(CSndCacheImp, m_idleLink));
    ListConstruct(&m_sounds, LIST_OFFSET(CSoundImp, m_entryLink));
    StrCopy(m_name, name, SND_CACHE_NAME_CHARS);
    HashAdd(&s_table, this, m_key);
    m_file = FileOpen(name, FILE_READ, nullptr);
    if (!m_file) {
        SndLogNotFound(name);
        m_valid = 0;
    }
    ListNodeLink(&s_pending, this, LIST_LINK_BEFORE, nullptr);
}

// The sounds must be gone first. The entry takes itself out of the table, so a walk over the table
// has to fetch the next entry before deleting this one.
CSndCacheImp::~CSndCacheImp() {
    ASSERT(ListIsEmpty(&m_sounds));
    if (m_master) SndGetDevice()->ReleaseSound(m_master);
    ASSERT(s_bytesInUse >= m_counted);
    s_bytesInUse -= m_counted;
    ReleaseData(this);
    if (m_script) HandleClose(m_script);
    if (m_task) HandleClose(m_task);
    if (m_filter) SndFilterChainRelease(m_filter);
    ListNodeUnlink(&m_pendingLink);
    ListNodeUnlink(&m_idleLink);
    ListDestruct(&m_sounds);
    HashRemove(&s_table, this);
}

void CSndCacheImp::AddSound(CSoundImp* sound) {
    ListNodeLink(&m_sounds, sound, LIST_LINK_BEFORE, nullptr);
    // Off the idle list, the entry is out of reach of SndCacheTrim while it has a sound.
    ListNodeUnlink(&m_idleLink);
}

void CSndCacheImp::RemoveSound(CSoundImp* sound) {
    ListNodeUnlink(&sound->m_entryLink);
    if (ListIsEmpty(&m_sounds) && !ListIsLinked(&m_idleLink)) ListNodeLink(&s_idle, this, LIST_LINK_BEFORE, nullptr);
}

// Undoes one CountStream. Both use the current m_decoded, so it must not change in between: two
// streams of 40000 bytes count 80000, and the end of one leaves 40000.
void CSndCacheImp::UncountStream() {
    ASSERT(m_counted >= m_decoded && s_bytesInUse >= m_decoded);
    m_counted -= m_decoded;
    s_bytesInUse -= m_decoded;
}

void CSndCacheImp::CountStream() {
    Count(this, m_decoded);
}

// A failed copy gives up the master and its bytes: the entry is unavailable from then on.
SndDevSound* CSndCacheImp::DuplicateMaster() {
    if (!m_valid || !m_master) {
        ASSERT(!(m_flags & SND_FLAG_STREAMED));
        return nullptr;
    }
    CSndDevice* device = SndGetDevice();
    if (SndDevSound* copy = device->DuplicateSound(m_master)) return copy;
    device->ReleaseSound(m_master);
    // Clearing the master here and the count below keeps the destructor from releasing or
    // subtracting them a second time.
    m_master = nullptr;
    ASSERT(s_bytesInUse >= m_counted);
    s_bytesInUse -= m_counted;
    m_counted = 0;
    m_valid = 0;
    return nullptr;
}

HDecodeTask CSndCacheImp::CreateStreamTask() {
    ASSERT(m_data);
    return SndDecodeTaskCreate(m_file, m_data, m_dataSize, m_flags | SND_FLAG_STREAMED, m_filter);
}

// False means the task still runs. True with a null sound means it failed, and m_decoded and
// m_format stay as they were.
bool CSndCacheImp::PollTask(HDecodeTask* task, SndDevSound** sound) {
    u32 bytes = 0;
    SndWaveFormat format{};
    if (!SndDecodeTaskPoll(task, sound, &bytes, &format)) return false;
    // A stream that failed keeps the count of the ones that play, which they subtract when they end.
    if (!*sound) return true;
    m_decoded = bytes;
    m_format = format;
    return true;
}

void CSndCacheImp::AdvanceFilter(u32 ms) {
    if (!m_filter) return;
    // Set before GetLevel, which returns the level at its read index and then advances by up to
    // this lag.
    SndFilterChainSetLag(m_filter, ms);
    m_filterLevel = m_filter->GetLevel();
}

// ---- The module ------------------------------------------------------------------------------------

// Smaller machines keep fewer decoded sounds.
u64 SndCacheBudgetFor(u32 totalPhysMb) {
    // For example, 256 MB gives 16 MiB, 384 MB gives 32 MiB and 512 MB gives 64 MiB.
    return totalPhysMb < 272 ? 16 * MIB : totalPhysMb < 400 ? 32 * MIB : 64 * MIB;
}
void SndCacheSetBudget() {
    MemStatus status = {};
    MemGetStatus(&status);
    s_budget = SndCacheBudgetFor(status.totalPhysMb);
}
u64 SndCacheGetBudget() {
    return s_budget;
}
void SndCacheSetBudgetForTest(u64 bytes) {
    s_budget = bytes;
}
u64 SndCacheGetBytesInUse() {
    return s_bytesInUse;
}

void SndLogNotFound(const char16_t* name) {
    if (const u32 id = FileNameToId(name)) LogPrint(2, u"Sound '%#08x' not found", id);
    else LogPrint(2, u"Sound '%s' not found", name);
}

void SndCachePlay(const char16_t* name, const SndParams* params, CSoundHandle* handle) {
    ASSERT(name && params);
    // The entry holds the name whole; a longer one names no file it could keep.
    if (StrLenMax(name, SND_CACHE_NAME_CHARS) >= SND_CACHE_NAME_CHARS) {
        SndLogNotFound(name);
        return;
    }
    EnsureState();
    CSndCacheImp* entry = Lookup(name, params->flags);
    // A unique sound is dropped while its entry has any sound, and the handle is left untouched.
    if (!entry) entry = new CSndCacheImp(name, params->flags);
    else if ((params->flags & SND_FLAG_UNIQUE) && !ListIsEmpty(&entry->m_sounds)) return;
    SndSoundCreate(entry, handle, params);
    Process(entry);
}

CSndCacheImp* SndCacheFind(const char16_t* name, u32 flags) {
    return s_ready ? Lookup(name, flags) : nullptr;
}

u32 SndCacheCountForTest() {
    return s_ready ? HashCount(&s_table) : 0;
}

void SndCacheProcessPending() {
    if (!s_ready) return;
    CSndCacheImp* next = nullptr;
    for (auto* e = static_cast<CSndCacheImp*>(ListFirst(&s_pending)); e; e = next) {
        // Taken first, because Process may unlink e from this list.
        next = static_cast<CSndCacheImp*>(ListNext(&s_pending, e));
        Process(e);
    }
}

// Reaching the budget exactly already trims. The total can stay above it once no idle entry is
// left. With a budget of 0, as before SndCacheSetBudget, the idle list is emptied.
void SndCacheTrim() {
    if (!s_ready) return;
    while (s_bytesInUse >= s_budget && !ListIsEmpty(&s_idle)) delete static_cast<CSndCacheImp*>(ListFirst(&s_idle));
}

void SndCacheOnChannelVolume(u32 channel) {
    if (!s_ready) return;
    for (void* e = HashFirst(&s_table); e; e = HashNext(&s_table, e)) {
        auto* entry = static_cast<CSndCacheImp*>(e);
        for (auto* s = static_cast<CSoundImp*>(ListFirst(&entry->m_sounds)); s;
             s = static_cast<CSoundImp*>(ListNext(&entry->m_sounds, s)))
            s->OnChannelVolume(channel);
    }
}

// The old device's buffers go; script code does not belong to a device.
void SndCacheDropDeviceData() {
    if (!s_ready) return;
    void* next = nullptr;
    for (void* e = HashFirst(&s_table); e; e = next) {
        // Read before the delete takes e out of the table. Entries that are loading or have failed
        // are not scripts, so they go too.
        next = HashNext(&s_table, e);
        if (!static_cast<CSndCacheImp*>(e)->IsScript()) delete static_cast<CSndCacheImp*>(e);
    }
}

// Each destructor removes its own node, so taking the head repeatedly empties the table. The pool
// goes after the entries that live in it, and clearing s_ready lets a later play build everything
// again.
void SndCacheShutdown() {
    if (!s_ready) return;
    while (void* e = HashFirst(&s_table)) delete static_cast<CSndCacheImp*>(e);
    ASSERT(ListIsEmpty(&s_pending) && ListIsEmpty(&s_idle));
    ASSERT(s_bytesInUse == 0);
    HashDestroy(&s_table);
    ListDestruct(&s_pending);
    ListDestruct(&s_idle);
    PoolDestroy(&s_pool);
    s_ready = false;
}

// The mission manifest: which map contents the client holds (archive file 5), the queries that
// bring it up to date with the server, and the content downloads of the server's file lists.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/AgentView/CpsApi.h"
#include "Net/Download/DnFront.h"
#include "Text/ConstSkill.h"

namespace {

// Copying through memcpy lets the message buffer have any alignment. Handlers read their fields
// from index 1 on, so index 1 is bytes 4 to 7.
u32 Word(const void* m, u32 index) {
    u32 v;
    std::memcpy(&v, static_cast<const u8*>(m) + 4 * index, 4);
    return v;
}

// One row per download kind of message 406. Its flags go to DnRequestFiles, and its priority
// decides against a download that is still running.
struct DownloadKind {
    u32 flags;
    u32 priority;
    bool callback;
    bool idle;  // the callback waits for the file client to be idle, else for the files
};
// Indexed directly by the kind that 406 sends, so the row order is part of the protocol and
// MsCliOn406 must refuse a kind above 3 before it looks here.
constexpr DownloadKind kKinds[4] = {
    {DN_REQ_TRACK_A | DN_REQ_CLEAR_SUPPRESS, 3, true, true},
    {DN_REQ_TRACK_A | DN_REQ_URGENT, 2, true, true},
    {DN_REQ_TRACK_A, 3, false, true},
    {DN_REQ_TRACK_A | DN_REQ_BACKGROUND, 1, true, false},
};

constexpr u32 INSTANCE_OUTPOST = 0;
constexpr u32 INSTANCE_COMBAT = 1;

MsCliManifest& Manifest() {
    return MsCliGetContext()->manifest;
}

// Assigns the flags instead of adding to them, which also drops the loaded bit: after a call with
// 0 the next access reads the archive file again.
void Initialise(MsCliManifest* m, u32 flags) {
    std::memset(m->values, 0, sizeof m->values);
    std::memset(m->known, 0, sizeof m->known);
    m->resetTime = 0;
    m->flags = flags;
}

// Only the known bits go; the values stay. A later 413 naming the same value for a map can
// therefore mark it known again without a query.
void ResetKnown(MsCliManifest* m) {
    std::memset(m->known, 0, sizeof m->known);
    m->resetTime = TimeGetFileTime();
    m->flags |= MS_MANIFEST_CHANGED;
}

void FreePhases(MsCliManifestDownload* d) {
    d->phases[0].Free();
    d->phases[1].Free();
}

// The callback is removed before the requests are cancelled, so that cancelling cannot lead to
// MsCliManifestDownloadDone while a pending map is still set. The phase buffers are left alone,
// because 406 cancels a weaker download and then decodes them for the new one.
void CancelDownload(MsCliManifestDownload* d) {
    DnRemoveCallback(MsCliManifestDownloadDone);
    DnCancelRequests();
    d->kind = MS_DOWNLOAD_IDLE;
    d->pendingMap = MS_MAP_NONE;
    d->pendingValue = 0;
}

// A map waits for one query however often the server names it: the queue never outgrows the maps.
bool Queued(const Fifo<u32>* queries, u32 mapId) {
    for (u32 i = 0; i < FifoCount(queries); ++i)
        if (FifoPeekAt(queries, i) == mapId) return true;
    return false;
}

void SendStep139() {
    const u32 m[] = {139};
    CliSend(MsCliSendEntry(139), m);
}

}  // namespace

// Does its work once until the next teardown, so every entry point that needs the manifest can
// call it first. A file that cannot be opened, read or parsed leads to an empty manifest marked
// changed, which the next save writes out.
void MsCliManifestLoad() {
    MsCliManifest& m = Manifest();
    if (m.flags & MS_MANIFEST_LOADED) return;
    bool valid = false;
    u32 error = 0;
    if (HFile file = FileOpenId(MS_MANIFEST_FILE_ID, FILE_READ, &error)) {
        u32 size = 0;
        const void* data = FileReadData(file, &size);
        valid = data && MsCliManifestParse(data, size, &m);
        // The data is given back through the file it came from, so this has to happen before the
        // handle is closed.
        if (data) FileFreeData(file, data);
        HandleClose(file);
    }
    if (!valid) {
        Initialise(&m, MS_MANIFEST_CHANGED);
    } else {
        // A manifest past its maximum age forgets which maps are known but keeps their values. The
        // first comparison also keeps the unsigned subtraction from wrapping to a huge age.
        const u64 now = TimeGetFileTime();
        // A reset time ahead of the clock is not old.
        if (now > m.resetTime && now - m.resetTime > MS_MANIFEST_MAX_AGE)
            ResetKnown(&m);
        else
            m.flags &= ~MS_MANIFEST_CHANGED;
    }
    // Set after a failed load too, so the file is not tried again on each access.
    m.flags |= MS_MANIFEST_LOADED;
}

bool MsCliManifestSave() {
    MsCliManifest& m = Manifest();
    // Needs both bits: an unloaded manifest would overwrite the file with contents that never came
    // from it, and an unchanged one has nothing to write. Neither case counts as a failure.
    if ((m.flags & (MS_MANIFEST_LOADED | MS_MANIFEST_CHANGED)) != (MS_MANIFEST_LOADED | MS_MANIFEST_CHANGED))
        return true;
    Array<u8> bytes;
    MsCliManifestBuild(m, &bytes);
    u32 error = 0;
    HFile file = FileOpenId(MS_MANIFEST_FILE_ID, FILE_WRITE, &error);
    if (!file) {
        // The changed bit stays: the teardown's save tries again.
        LogPrintA(2, "MsCli: manifest not written (%u)", error);
        return false;
    }
    FileWrite(file, bytes.Data(), bytes.Count());
    HandleClose(file);
    m.flags &= ~MS_MANIFEST_CHANGED;
    return true;
}

void MsCliManifestSet(u32 mapId, u32 value) {
    ASSERT(mapId < MS_MAP_COUNT);
    MsCliManifestLoad();
    MsCliManifest& m = Manifest();
    // One bit per map, eight to a byte: map 13 is bit 5 (0x20) of byte 1.
    const u8 bit = u8(1u << (mapId & 7));
    // A repeated value leaves the changed bit alone, so the save that usually follows does not
    // write the file for nothing.
    if ((m.known[mapId >> 3] & bit) && m.values[mapId] == value) return;
    m.known[mapId >> 3] |= bit;
    m.values[mapId] = value;
    m.flags |= MS_MANIFEST_CHANGED;
}

bool MsCliManifestMatches(u32 mapId, u32 value) {
    MsCliManifestLoad();
    ASSERT(mapId < MS_MAP_COUNT);
    // The known bit is not consulted: a map that was never set holds 0 and therefore matches the
    // value 0.
    return Manifest().values[mapId] == value;
}

void MsCliManifestForget() {
    // Loading comes first, since a load after the reset would bring the old known bits back from
    // the file.
    MsCliManifestLoad();
    ResetKnown(&Manifest());
    MsCliManifestSave();
}

// Takes one step of the exchange: a waiting map is asked for with 151, and an empty queue reports
// all known bits with 150. Messages 397 and 413 start a step, and each finished download of kind 3
// takes the next, so queued maps are handled one at a time.
void MsCliManifestSendNext() {
    MsCliContext* c = MsCliGetContext();
    Fifo<u32>* queries = &c->manifestDownload.queries;
    if (FifoCount(queries) == 0) {
        MsCliManifestLoad();
        struct {
            u32 code;
            u32 count;
            u8 bits[MS_MANIFEST_KNOWN_BYTES];
        } m{150, MS_MANIFEST_KNOWN_BYTES, {}};
        std::memcpy(m.bits, c->manifest.known, sizeof m.bits);
        CliSend(MsCliSendEntry(150), m);
        return;
    }
    // The id leaves the queue as it is sent, so a later 413 may queue the same map again.
    const u32 m[] = {151, FifoPop(queries)};
    CliSend(MsCliSendEntry(151), m);
}

void MsCliManifestOnTeardown() {
    MsCliContext* c = MsCliGetContext();
    // The order matters: cancelling keeps an unfinished map from being marked, the save needs the
    // flags still set, and clearing them last makes the next use load the file afresh.
    if (c->manifestDownload.kind != MS_DOWNLOAD_IDLE) CancelDownload(&c->manifestDownload);
    MsCliManifestSave();
    Initialise(&c->manifest, 0);
}

void MsCliManifestResetInstance(MsCliContext* c) {
    MsCliManifestDownload& d = c->manifestDownload;
    // The callback must not outlive the download it belongs to.
    if (d.kind != MS_DOWNLOAD_IDLE) CancelDownload(&d);
    d.pendingMap = MS_MAP_NONE;
    // Phases are 0 and 1; 2 means none is open, and 405 is refused until 407 opens one.
    d.phase = 2;
    FreePhases(&d);
    MsCliManifestClearQueries(c);
}

void MsCliManifestClearQueries(MsCliContext* c) {
    FifoClear(&c->manifestDownload.queries);
}

void MsCliBuildSkillFileCache() {
    IdCache* cache = &MsCliGetContext()->skillFiles.ids;
    // Built once and kept; MsCliOn406 looks its file ids up here to pick out the skill icons.
    if (cache->count) return;
    IdCacheReserve(cache, CONST_SKILL_COUNT);
    Array<u32> ids(256);
    for (u32 skill = 0; skill < CONST_SKILL_COUNT; ++skill) {
        const ConstSkill* s = ConstSkillGet(skill);
        if (s->iconFileId) ids.Push(s->iconFileId);
        if (s->iconFileIdAlt) ids.Push(s->iconFileIdAlt);
    }
    IdCacheAddArray(cache, ids.Count(), ids.Data());
}

void MsCliManifestDownloadDone() {
    MsCliContext* c = MsCliGetContext();
    MsCliManifestDownload& d = c->manifestDownload;
    // Kinds 0 and 3 are the ones with work left at the end. Kind 3 marks its map and asks for the
    // next; kind 0 marks its map in a combat instance only, but sends 139 in either case.
    if (d.kind == 3) {
        MsCliManifestSet(d.pendingMap, d.pendingValue);
        MsCliManifestSave();
        MsCliManifestSendNext();
    } else if (d.kind == 0) {
        if (c->instanceType == INSTANCE_COMBAT) {
            MsCliManifestSet(d.pendingMap, d.pendingValue);
            MsCliManifestSave();
            if (d.skillFiles.Count()) {
                // Listeners get a pointer into the array that is freed on the next line, so they
                // must use or copy the ids during the broadcast.
                CliBroadcast(MS_UI_SKILL_FILES, MsCliSkillFiles{d.skillFiles.Count(), d.skillFiles.Data()});
                d.skillFiles.Free();
            }
        }
        SendStep139();
    }
    d.kind = MS_DOWNLOAD_IDLE;
    d.pendingMap = MS_MAP_NONE;
    d.pendingValue = 0;
}

// ---- Messages ----------------------------------------------------------------------------------------
i32 MsCliOn405(const MsgRecvEntry*, void*, const void* m) {
    MsCliManifestDownload& d = MsCliGetContext()->manifestDownload;
    const u32 n = Word(m, 1);
    // Data is appended to whichever phase the last 407 opened; 406 closes it again by setting
    // phase 2.
    if (d.phase > 1) return CliRefuse(405, "manifest data without a phase");
    // The count comes from the message and must be checked before Append reads that many bytes,
    // which start at byte 8 behind the code and the count.
    if (n > 1024) return CliRefuse(405, "data over its room");
    Array<u8>& buffer = d.phases[d.phase];
    if (buffer.Count() + n > MS_MANIFEST_PHASE_MAX) return CliRefuse(405, "manifest phase over its limit");
    buffer.Append(static_cast<const u8*>(m) + 8, n);
    return 1;
}

i32 MsCliOn407(const MsgRecvEntry*, void*, const void* m) {
    const u32 phase = Word(m, 1);
    if (phase > 1) return CliRefuse(407, "Invalid manifest phase");
    MsCliManifestDownload& d = MsCliGetContext()->manifestDownload;
    // Only the named phase starts over; what the other one has gathered is kept.
    d.phases[phase].Free();
    d.phase = phase;
    return 1;
}

i32 MsCliOn413(const MsgRecvEntry*, void*, const void* m) {
    const u32 pairs = Word(m, 1);
    if (pairs > 16) return CliRefuse(413, "too many pairs");
    // All ids are checked before the first is used, so a refused message changes neither manifest
    // nor queue. Pair i lies at words 2 + 2i and 3 + 2i: pair 3 is words 8 and 9.
    for (u32 i = 0; i < pairs; ++i)
        if (Word(m, 2 + 2 * i) >= MS_MAP_COUNT) return CliRefuse(413, "map id out of range");
    MsCliContext* c = MsCliGetContext();
    for (u32 i = 0; i < pairs; ++i) {
        const u32 mapId = Word(m, 2 + 2 * i), value = Word(m, 3 + 2 * i);
        // A matching value only needs its known bit set. A differing one is not stored here but
        // queued, and the manifest takes a new value when a download completes.
        if (MsCliManifestMatches(mapId, value))
            MsCliManifestSet(mapId, value);
        else if (!Queued(&c->manifestDownload.queries, mapId))
            FifoPush(&c->manifestDownload.queries, mapId);
    }
    MsCliManifestSave();
    MsCliManifestSendNext();
    return 1;
}

i32 MsCliOn406(const MsgRecvEntry*, void*, const void* m) {
    const u32 kind = Word(m, 1), mapId = Word(m, 2), value = Word(m, 3);
    MsCliContext* c = MsCliGetContext();
    if (c->instanceType == MS_INSTANCE_NONE) return CliRefuse(406, "download in no instance");
    // Guards the lookup in kKinds below.
    if (kind > 3) return CliRefuse(406, "download kind out of range");
    // Kinds 0 and 3 mark their map known when done.
    if ((kind == 0 || kind == 3) && mapId >= MS_MAP_COUNT) return CliRefuse(406, "map id out of range");
    MsCliManifestDownload& d = c->manifestDownload;
    const DownloadKind& k = kKinds[kind];
    // Background requests while the front end blocks them are its misuse; a held front end refuses
    // tracked requests, and the callback would then mark a map whose files never came.
    if (((k.flags & DN_REQ_BACKGROUND) && (DnGetTrackBits() & DN_TRACK_BLOCK_BACKGROUND)) || DnIsHeld()) {
        FreePhases(&d);
        return 1;
    }
    // A stronger request replaces the running one, a weaker one is dropped with its lists. While
    // kind 1 (priority 2) runs, kind 0 (3) cancels it and kind 3 (1) is ignored.
    if (d.kind != MS_DOWNLOAD_IDLE) {
        const u32 running = kKinds[d.kind].priority;
        if (k.priority > running) {
            CancelDownload(&d);
        } else if (k.priority < running) {
            FreePhases(&d);
            return 1;
        }
    }
    Array<u32> files(256);
    Array<u32> composites(256);
    // Phase 1 carries plain file ids, phase 0 composite ids, which are expanded into further files
    // of the same list before the request.
    MsCliManifestDecodeList(d.phases[1].Data(), d.phases[1].Count(), &files);
    MsCliManifestDecodeList(d.phases[0].Data(), d.phases[0].Count(), &composites);
    if (kind == 0 && c->instanceType == INSTANCE_OUTPOST) CompositeAddAllFilesToManifest(&files);
    CompositeAddFilesToManifest(composites.Count(), composites.Data(), &files);
    if (kind != 2 && c->instanceType == INSTANCE_COMBAT) {
        for (u32 id : files)
            if (IdCacheContains(&c->skillFiles.ids, id)) d.skillFiles.Push(id);
    }
    d.pendingMap = mapId;
    d.pendingValue = value;
    d.phase = 2;
    d.kind = kind;
    FreePhases(&d);
    // The callback may run at once: the context is complete before it is registered.
    DnRequestFiles(files.Count(), files.Data(), k.flags);
    // Registered after the request: a callback added first could find the file client idle and
    // mark the map before a file was asked for.
    if (k.callback) DnAddCallback(MsCliManifestDownloadDone, k.idle);
    return 1;
}

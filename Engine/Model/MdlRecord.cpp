/*
 * Carries model file records from creation through counted use to deletion. A record starts with
 * no users; when a release takes the count to zero it is either deleted or appended to a list that
 * the sweep drains from the front, and a new reference takes it out again. Deleting a record
 * clears its contents first, which for animation data releases further records. Clones copy
 * another record's contents and keep that record referenced as long as they live.
 */
#include "Engine/Model/MdlRecord.h"

#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Model/MdlLook.h"
#include "Engine/Model/MdlTexDiag.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelInstance.h"

namespace {

// A record is parked this long after its last user lets go, so that a model shown again soon is
// not read again.
constexpr u32 RELEASE_DELAY_MS = 1000;

u32 (*s_clock)() = TimeGetMs;

CModelFileRecord* s_releaseHead = nullptr;
CModelFileRecord* s_releaseTail = nullptr;

// The flag decides, not the links: a record parked alone has both links null, like one never
// parked.
void Unpark(CModelFileRecord* r) {
    if (!r->released) return;
    (r->releasePrev ? r->releasePrev->releaseNext : s_releaseHead) = r->releaseNext;
    (r->releaseNext ? r->releaseNext->releasePrev : s_releaseTail) = r->releasePrev;
    r->releasePrev = r->releaseNext = nullptr;
    r->released = false;
}

void Park(CModelFileRecord* r) {
    r->releasePrev = s_releaseTail;
    r->releaseNext = nullptr;
    (s_releaseTail ? s_releaseTail->releaseNext : s_releaseHead) = r;
    s_releaseTail = r;
    r->released = true;
    // Every stamp adds the same delay, so appending keeps the list in due order. Released at 5000,
    // a record is stamped 6000 and goes in a sweep from 6001 on.
    r->releaseTime = s_clock() + RELEASE_DELAY_MS;
}

// The record and its name in one block.
template <typename T>
T* Create(const char16_t* name) {
    ASSERT(name);
    // The terminator counts: "ab" takes 3 units, 6 bytes behind the object.
    const u32 chars = StrLen(name) + 1;
    void* block = MEM_ALLOC(u32(sizeof(T) + size_t{chars} * sizeof(char16_t)), 0);
    auto* text = reinterpret_cast<char16_t*>(static_cast<u8*>(block) + sizeof(T));
    std::memcpy(text, name, size_t{chars} * sizeof(char16_t));
    return ::new (block) T(text);
}

}  // namespace

CModelFileRecord::CModelFileRecord(u32 k, const char16_t* n) : kind(k), name(n) {}

CModelFileRecord::~CModelFileRecord() {
    // A parked record must be unparked before deletion, or its neighbours would keep links to
    // freed memory.
    ASSERT(!released);
    if (cached) ModelFileForget(this);
}

void CModelFileRecord::operator delete(void* p) {
    MemFree(p);
}

CModelData::~CModelData() {
    ModelDataClear(this);
}

CModelAnim::~CModelAnim() {
    ModelAnimClear(this);
    if (cloneOf) ModelRecordRelease(cloneOf, 0);
}

CModelData* ModelDataCreate(const char16_t* name) {
    return Create<CModelData>(name);
}

CModelAnim* ModelAnimCreate(const char16_t* name) {
    return Create<CModelAnim>(name);
}

void ModelDataClear(CModelData* data) {
    MdlLookDataClear(data);
    MdlTexDiagRelease(data);
    for (HGrGeoset g : data->posGeosets)
        if (g) HandleClose(g);
    for (std::vector<HGrGeoset>& level : data->geosets)
        for (HGrGeoset g : level)
            if (g) HandleClose(g);
    // Assigning through the contents base leaves name, count and cache state alone. It would also
    // forget the geoset handles, hence the closing above.
    static_cast<ModelDataContents&>(*data) = ModelDataContents{};
}

void ModelAnimClear(CModelAnim* anim) {
    // The record is whole again before any source goes.
    std::vector<CModelAnim*> sources = std::move(anim->sources);
    // cloneOf lies outside the contents and survives, so ModelAnimRestore can still copy from it.
    static_cast<ModelAnimContents&>(*anim) = ModelAnimContents{};
    for (CModelAnim* source : sources)
        if (source) ModelRecordRelease(source, 0);
}

void ModelRecordAddRef(CModelFileRecord* record) {
    Unpark(record);
    ++record->refCount;
}

void ModelRecordRelease(CModelFileRecord* record, u32 atOnce) {
    ASSERT(record->refCount > 0);
    if (--record->refCount > 0) return;
    ASSERT(!record->released);
    if (atOnce)
        delete record;
    else
        Park(record);
}

CModelFileRecord* ModelRecordReleaseListHead() {
    return s_releaseHead;
}

void ModelRecordSetClock(u32 (*clock)()) {
    s_clock = clock ? clock : TimeGetMs;
}

void ModelRecordSweep() {
    const u32 now = s_clock();
    // The signed difference survives clock wrap: stamp 0x10 against now 0xFFFFFFF0 gives -32, not
    // yet due.
    while (s_releaseHead && i32(now - s_releaseHead->releaseTime) > 0) {
        CModelFileRecord* r = s_releaseHead;
        Unpark(r);
        delete r;
    }
}

void ModelRecordReleaseAll() {
    // The head is read anew each round because deleting animation data can park its sources behind
    // it.
    while (CModelFileRecord* r = s_releaseHead) {
        Unpark(r);
        delete r;
    }
    MdlLookShutdown();
    ModelPlaceholderRelease();
}

namespace {

// The clone shares what the copied arrays point into: the source outlives it through its reference.
void TakeSourceContents(CModelAnim* clone) {
    static_cast<ModelAnimContents&>(*clone) = static_cast<const ModelAnimContents&>(*clone->cloneOf);
    // The copied pointers carry no references of their own, so each is replaced by a clone counted
    // once, matching the release in ModelAnimClear.
    for (CModelAnim*& s : clone->sources) {
        if (!s) continue;
        s = ModelAnimClone(s);
        ModelRecordAddRef(s);
    }
}

}  // namespace

CModelAnim* ModelAnimClone(CModelAnim* source) {
    ASSERT(source);
    CModelAnim* clone = ModelAnimCreate(source->name);
    clone->cloneOf = source;
    ModelRecordAddRef(source);
    TakeSourceContents(clone);
    return clone;
}

void ModelAnimRestore(CModelAnim* clone) {
    ASSERT(clone && clone->cloneOf);
    // Clearing releases the source clones, which park like any record.
    ModelAnimClear(clone);
    TakeSourceContents(clone);
}

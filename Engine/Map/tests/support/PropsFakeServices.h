// A model service for the props' tests and benchmarks: records the calls it gets and answers from
// tables (bounds, file flags, render models, ray and collision hits, outlines and bound entries).
// Handles are numbers it hands out and never dereferences; it counts references so that tests can
// see every texture reference closed.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Map/MapVis.h"
#include "Engine/Map/PrApi.h"

// Answers the props' model, texture, ray and visibility calls from maps that a test fills, so
// nothing real is loaded or drawn. Constructing a PropsFake installs a table of captureless
// lambdas, and destroying it takes the table out. The lambdas hold no state and reach the fake
// through the static Current(), so one fake serves at a time. A test sets answers by file name or
// by handle, drives the props, then reads back calls, references, collisionReads and
// texturesLoaded. File flag queries, collision reads, texture loads and reference changes leave no
// entry in calls.
struct PropsFakeCall {
    std::string name;
    HandleRecord* model;
    // The integer and float argument of the call, 0 where it has none; ModelSetTexture puts 1 in f
    // when the texture is postTarget.
    u32 a;
    float f;
};

// Distance is in world units, while the props get a fraction of the segment; the table's segment
// entry converts it.
struct PropsFakeSegmentHit {
    float distance;  // from the segment's start
    u32 number;
};

struct PropsFake {
    // What the model files say.
    std::map<std::u16string, std::array<float, 3>> bounds;  // radius, upper, lower
    std::array<float, 3> defaultBounds{50.0f, 100.0f, 0.0f};
    std::map<std::u16string, u32> fileFlags;
    std::map<std::u16string, u32> renderModelsPerModel;  // default 1
    std::map<std::u16string, std::vector<ModelCollisionRecord>> outlines, boundEntries;
    std::set<std::u16string> missingFiles;  // not in the archive
    std::set<std::u16string> unopenable;    // in the archive, no collision stream
    // What rays meet.
    std::map<HandleRecord*, float> renderHits;                 // render model -> distance of the hit
    // Keyed by handle, so a test can add a hit only once the model has been created.
    std::map<HandleRecord*, PropsFakeSegmentHit> segmentHits;  // model -> hit
    // What a model's surface query answers.
    float surfaceAltitude = 5.0f;
    u32 surfaceFound = 1;
    HandleRecord* postTarget = Make();
    HandleRecord* cube = Make();
    // False makes that visibility set answer all zeros and leaves visA or visB as they were.
    bool bitsA = true, bitsB = true;

    std::vector<PropsFakeCall> calls;
    std::map<HandleRecord*, std::u16string> modelNames;
    std::map<HandleRecord*, std::vector<HandleRecord*>> createTextures;
    // Starts at 1 when a model is created or a texture loaded, rises on a duplicate or a slot 2
    // lookup and falls on a close. Entries stay at zero, so a closed handle can still be looked
    // up.
    std::map<HandleRecord*, int> references;
    // Filled on a model's first update and kept, so the keys a test puts in renderHits stay valid
    // on later updates.
    std::map<HandleRecord*, std::vector<HandleRecord*>> renderModelsOf;
    std::map<std::u16string, int> collisionReads;
    std::map<HandleRecord*, HandleRecord*> slotTextures;  // model -> its slot 2 texture, if any
    std::vector<std::u16string> texturesLoaded;
    std::vector<u32> visA, visB;

    // Returns the pointer by reference so that the constructor and destructor can assign it.
    static PropsFake*& Current() {
        static PropsFake* current = nullptr;
        return current;
    }

    // The counter is shared by all fakes and never reset, so handles from successive fakes differ.
    // The first is 0x10010, and none is null.
    static HandleRecord* Make() {
        static uintptr_t next = 0x10000;
        next += 0x10;
        return reinterpret_cast<HandleRecord*>(next);
    }

    PropsFake() {
        Current() = this;
        const u32 words = MapVisLevelWords(PROPS_VIS_LEVEL), width = MapVisLevelWidth(PROPS_VIS_LEVEL);
        visA.assign(words * width, 0);
        // Sets one bit per cell, rows starting on a word boundary: x = 37 is bit 5 of its row's
        // word 1. Bits past the width stay zero.
        for (u32 y = 0; y < width; ++y)
            for (u32 x = 0; x < width; ++x) visA[y * words + x / 32] |= 1u << (x % 32);
        visB = visA;
        PropsSetServicesForTest(&Table());
    }
    // The table goes first, because its lambdas dereference Current().
    ~PropsFake() {
        PropsSetServicesForTest(nullptr);
        Current() = nullptr;
    }
    PropsFake(const PropsFake&) = delete;
    PropsFake& operator=(const PropsFake&) = delete;

    void Record(const char* name, HandleRecord* model, u32 a = 0, float f = 0) {
        calls.push_back({name, model, a, f});
    }
    std::vector<PropsFakeCall> CallsNamed(const std::string& name) const {
        std::vector<PropsFakeCall> out;
        for (const auto& c : calls)
            if (c.name == name) out.push_back(c);
        return out;
    }
    // References handed out by the props and not closed, apart from models.
    int OpenTextureReferences() const {
        int n = 0;
        for (const auto& [h, count] : references)
            if (!modelNames.count(h)) n += count;
        return n;
    }

    // ---- The table ----------------------------------------------------------------------------------
    static PropsFake& F() { return *Current(); }
    // A handle that ModelCreate did not make gets an empty name entry here, and
    // OpenTextureReferences then leaves it out as a model.
    static std::u16string NameOf(HandleRecord* model) { return F().modelNames[model]; }

    // The entries are matched by position, so their order must follow the members of
    // PropsServices.
    static const PropsServices& Table() {
        static const PropsServices table = {
            [](const char16_t* name, const float*, u32 options, HandleRecord* const* textures) {
                HandleRecord* m = Make();
                F().modelNames[m] = name;
                F().references[m] = 1;
                // Reads six entries, so the caller must pass an array of that length; the handles
                // are noted without taking references.
                for (u32 i = 0; i < 6; ++i) F().createTextures[m].push_back(textures[i]);
                F().Record("ModelCreate", m, options);
                return m;
            },
            [](HandleRecord* m, u32 id, u32 flags) { F().Record("ModelPlaySequence", m, id, float(flags)); },
            [](HandleRecord* m, float d) { F().Record("ModelSetFadeDistance", m, 0, d); },
            [](HandleRecord* m, u32 set, float* out) {
                F().Record("ModelGetBounds", m, set);
                auto it = F().bounds.find(NameOf(m));
                const auto& b = it == F().bounds.end() ? F().defaultBounds : it->second;
                std::memcpy(out, b.data(), 12);
            },
            [](HandleRecord* m) {
                auto it = F().fileFlags.find(NameOf(m));
                return it == F().fileFlags.end() ? 0u : it->second;
            },
            [](HandleRecord* m, const float*, const float*, const float*) {
                F().Record("ModelSetPositionUp", m);
            },
            [](HandleRecord* m, float scale) { F().Record("ModelSetScale", m, 0, scale); },
            [](HandleRecord* m, u32 layer) { F().Record("ModelSetLayer", m, layer); },
            [](HandleRecord* m, u32 slot) -> HandleRecord* {
                if (slot != 2) return nullptr;
                auto it = F().slotTextures.find(m);
                if (it == F().slotTextures.end()) return nullptr;
                // The texture is handed out with a new reference, which the caller has to close.
                ++F().references[it->second];
                return it->second;
            },
            [](HandleRecord* m, u32 slot) { F().Record("ModelUpdateTextureSlot", m, slot); },
            [](HandleRecord* m, u32 slot, HandleRecord* t) {
                F().Record("ModelSetTexture", m, slot, float(t == F().postTarget));
            },
            [](HandleRecord* m, u32 mode) {
                F().Record("ModelSetDisplayMode", m, mode);
                return 1u;
            },
            [](HandleRecord* m, u32 kind) {
                F().Record("ModelSetOverlayKind", m, kind);
                return 1u;
            },
            [](HandleRecord* m, const float*, u32 number, float, float* z) {
                F().Record("ModelQueryAltitude", m, number);
                *z = F().surfaceAltitude;
                return F().surfaceFound;
            },
            [](HandleRecord* m, Array<HandleRecord*>* list, float seconds, u32 options) {
                F().Record("ModelUpdate", m, options, seconds);
                auto& runs = F().renderModelsOf[m];
                // A count of 0 in renderModelsPerModel leaves the list empty, which gives a model
                // that draws nothing.
                if (runs.empty()) {
                    auto it = F().renderModelsPerModel.find(NameOf(m));
                    const u32 n = it == F().renderModelsPerModel.end() ? 1 : it->second;
                    for (u32 i = 0; i < n; ++i) runs.push_back(Make());
                }
                if (list)
                    for (HandleRecord* r : runs) list->Push(r);
                return 1u;
            },
            [](HandleRecord* m, u32 opacity) { F().Record("ModelSetOpacity", m, opacity); },
            [](HandleRecord* m, const float* start, const float* end, float, float* hit, u32* number) {
                // Recorded before the hit is overwritten, so f holds the limit the caller passed
                // in.
                F().Record("ModelIntersectSegment", m, 0, *hit);
                auto it = F().segmentHits.find(m);
                const float length = std::hypot(end[0] - start[0], end[1] - start[1], end[2] - start[2]);
                // The limit is a fraction of the segment: with length 200 and a limit of 0.5, a
                // hit at 80 is within 100 and comes back as 0.4. A hit exactly at the limit
                // counts.
                if (it == F().segmentHits.end() || it->second.distance > *hit * length) return 0u;
                *hit = it->second.distance / length;
                *number = it->second.number;
                return 1u;
            },
            [](const char16_t* name, Array<ModelCollisionRecord>* outline,
               Array<ModelCollisionRecord>* bounds) {
                // Counted before the unopenable check, so failed reads show up too.
                ++F().collisionReads[name];
                if (F().unopenable.count(name)) return false;
                // A name without entries adds nothing and the read still succeeds.
                for (const auto& r : F().outlines[name]) outline->Push(r);
                for (const auto& r : F().boundEntries[name]) bounds->Push(r);
                return true;
            },
            [](const char16_t* name, u32* id) {
                *id = 0x1234;
                return !F().missingFiles.count(name);
            },
            [](const char16_t* path) {
                F().texturesLoaded.push_back(path);
                HandleRecord* t = Make();
                // Every load makes a new handle with one reference, even for a path loaded before.
                F().references[t] = 1;
                return t;
            },
            [](HandleRecord* t, const float* v) { F().Record("GrTextureAdjustColor", t, 0, v[0]); },
            [](u32) { return F().postTarget; },
            [](HandleRecord* r, const float*, const float*, float* distance) {
                F().Record("GrModelIntersectRay", r, 0, *distance);
                auto it = F().renderHits.find(r);
                // Here distances are compared as they are, not as fractions, and a hit exactly at
                // the limit is a miss.
                if (it == F().renderHits.end() || it->second >= *distance) return 0u;
                *distance = it->second;
                return 1u;
            },
            [](const float*) { return F().cube; },
            [](u32 set, u32) -> const u32* {
                // Has to hold at least as many words as visA, since callers index both alike. The
                // level argument is ignored: the answer is always laid out for PROPS_VIS_LEVEL.
                static std::vector<u32> none(4096, 0);
                if (set == 0) return F().bitsA ? F().visA.data() : none.data();
                return F().bitsB ? F().visB.data() : none.data();
            },
            [](HandleRecord* h) {
                ++F().references[h];
                return h;
            },
            [](HandleRecord* h) { --F().references[h]; },
        };
        return table;
    }
};

// An outline entry as the model's collision stream holds it.
inline ModelCollisionRecord PropsOutlineEntry(u32 plane, u32 flags, u32 portal, u32 target, float x, float y,
                                              float z = 0.0f) {
    ModelCollisionRecord r{};
    // One byte each from the lowest up: plane 1, flags 2, portal 3, target 4 give 0x04030201. A
    // value above 255 would spill into the next field.
    r.words[0] = plane | (flags << 8) | (portal << 16) | (target << 24);
    std::memcpy(&r.words[1], &x, 4);
    std::memcpy(&r.words[2], &y, 4);
    std::memcpy(&r.words[3], &z, 4);
    return r;
}

// Word 0 is the integer, word 1 the radius's float bits, and the remaining words stay zero.
inline ModelCollisionRecord PropsBoundEntry(u32 first, float radius) {
    ModelCollisionRecord r{};
    r.words[0] = first;
    std::memcpy(&r.words[1], &radius, 4);
    return r;
}

// Services for the ground-cover tests and benchmarks: models are numbers that are never
// dereferenced, the terrain answers from plain functions (flat by default), the generator's draws are
// counted and may be scripted, and every model call is recorded.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Engine/Map/ZnMap.h"

struct ZnFakeCall {
    std::string name;
    HandleRecord* model;
    float value;
};

struct ZnFake {
    // Terrain: sample height and ground type by sample column and row; the normal at a point.
    std::function<float(u32, u32)> height = [](u32, u32) { return 0.0f; };
    std::function<u32(u32, u32)> groundType = [](u32, u32) { return 0u; };
    float normal[3] = {0, 0, -1};
    bool shadowed = false;
    float altitude = 0;
    // Generator: draws are counted; scripted floats are handed out first.
    u32 draws = 0;
    std::deque<float> script;
    // Rays: render models that the view ray meets.
    bool rayHits = false;
    // Visibility: every bit set unless cleared.
    bool visible[2] = {true, true};
    std::vector<u32> bits = std::vector<u32>(272 * 9, 0xFFFFFFFFu);
    std::vector<u32> noBits = std::vector<u32>(272 * 9, 0);

    // Benchmarks keep no call list.
    bool record = true;
    u32 nextHandle = 1;
    std::map<HandleRecord*, std::u16string> names;
    std::map<HandleRecord*, int> open;
    std::vector<ZnFakeCall> calls;
    std::vector<std::u16string> created;
    std::vector<float> windSteps;

    static void Record(const char* name, HandleRecord* model, float value) {
        ZnFake* f = Current();
        if (f->record) f->calls.push_back({name, model, value});
    }
    static ZnFake*& Current() {
        static ZnFake* current = nullptr;
        return current;
    }

    static HandleRecord* Handle(u32 n) {
        return reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(n) * 16);
    }

    static HandleRecord* ModelCreate(const char16_t* name, const float*, u32 options) {
        ZnFake* f = Current();
        HandleRecord* h = Handle(f->nextHandle++);
        if (f->record) {
            f->names[h] = name;
            f->open[h] = 1;
            f->created.push_back(name);
        }
        Record("create", h, static_cast<float>(options));
        return h;
    }
    static void SetLayer(HandleRecord* m, u32 layer) { Record("layer", m, static_cast<float>(layer)); }
    static void SetPositionUp(HandleRecord* m, const float*, const float*, const float*) {
        Record("position", m, 0);
    }
    static void SetScale(HandleRecord* m, float s) { Record("scale", m, s); }
    static void SetFade(HandleRecord* m, float d) { Record("fade", m, d); }
    static void SetOpacity(HandleRecord* m, u32 o) { Record("opacity", m, static_cast<float>(o)); }
    static u32 Update(HandleRecord* m, Array<HandleRecord*>* list, float seconds, u32 options) {
        Record(options ? "update1" : "update0", m, seconds);
        if (list) list->Push(reinterpret_cast<HandleRecord*>(reinterpret_cast<uintptr_t>(m) + 8));
        return 1;
    }
    static void Close(HandleRecord* h) {
        ZnFake* f = Current();
        if (f->record) f->open[h] -= 1;
        Record("close", h, 0);
    }
    static u32 Ray(HandleRecord*, const float*, const float*, float*) { return Current()->rayHits ? 1 : 0; }
    static const u32* VisBits(u32 set, u32) {
        ZnFake* f = Current();
        return f->visible[set] ? f->bits.data() : f->noBits.data();
    }
    static bool Altitude(const TrnTerrain*, float, float, float* out) {
        *out = Current()->altitude;
        return true;
    }
    static void Normal(const TrnTerrain*, float, float, float* n) {
        for (u32 i = 0; i < 3; ++i) n[i] = Current()->normal[i];
    }
    static bool Shadowed(const TrnTerrain*, float, float) { return Current()->shadowed; }
    static bool Visit(const TrnTerrain*, u32 x0, u32 y0, u32 x1, u32 y1, bool (*visit)(void*, float, u32),
                      void* context) {
        ZnFake* f = Current();
        for (u32 y = y0; y < y1; ++y)
            for (u32 x = x0; x < x1; ++x)
                if (!visit(context, f->height(x, y), f->groundType(x, y))) return true;
        return true;
    }
    static u32 Next(RandomPm* r) {
        ++Current()->draws;
        return RandomPmNext(r);
    }
    static float Float(RandomPm* r) {
        ZnFake* f = Current();
        ++f->draws;
        const float real = RandomPmFloat(r);
        if (f->script.empty()) return real;
        const float v = f->script.front();
        f->script.pop_front();
        return v;
    }

    static void Wind(ZnClusterState* state, float timeStep, float windSway) {
        Current()->windSteps.push_back(timeStep * windSway);
        (void)state;
    }

    ZnServices services{ModelCreate, SetLayer, SetPositionUp, SetScale, SetFade,  SetOpacity,
                        Update,      Close,    Ray,           VisBits,  Altitude, Normal,
                        Shadowed,    Visit,    Next,          Float,    Wind};

    // One fake answers at a time: a second one stands in until it goes.
    ZnFake* previous = Current();
    ZnFake() {
        Current() = this;
        ZnSetServices(&services);
    }
    ~ZnFake() {
        Current() = previous;
        ZnSetServices(previous ? &previous->services : nullptr);
    }
    ZnFake(const ZnFake&) = delete;
    ZnFake& operator=(const ZnFake&) = delete;

    int OpenModels() const {
        int n = 0;
        for (const auto& [h, c] : open) n += c;
        return n;
    }
    std::vector<float> Values(const std::string& name) const {
        std::vector<float> out;
        for (const ZnFakeCall& c : calls)
            if (c.name == name) out.push_back(c.value);
        return out;
    }
};

// The terrain pointer the zones hold while the fake answers for it (never dereferenced).
inline TrnTerrain* ZnFakeTerrain() {
    static u64 dummy;
    return reinterpret_cast<TrnTerrain*>(&dummy);
}

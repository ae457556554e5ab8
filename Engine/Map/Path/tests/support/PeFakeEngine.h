// A stand-in for the outside pathfinding library, registered in the module registry under its
// name: every call through its operation tables is recorded with its arguments, and each answer is
// scripted by the test. Mesh positions are the points themselves on cell 0 unless a test says
// otherwise.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Map/Path/PeObject.h"
#include "Os/Platform/Module/PlatModule.h"

// Scripts and records go through one shared state: Entry hands out a static engine, whose table
// leads to a static mesh, whose table makes path and collision objects on the heap. Each operation
// logs itself through Record, then answers from the script. PeFakeInstall has to run first, since
// it clears the state and registers the exports; answers set through the reference it returns
// apply to later calls, and PeFakeRemove ends the registration.
struct PeFakeCall {
    std::string op;
    std::vector<i64> args;
    std::string text;  // the format of a mesh load
    const void* pointer = nullptr;
};

struct PeFake {
    // Script.
    bool meshLoads = true;
    std::function<PePosition(i32 x, i32 y)> positionFor = [](i32 x, i32 y) { return PePosition{x, y, 0}; };
    float height = 0;
    bool pathFound = true;
    std::vector<PePosition> path;
    // One answer per first-collision call, in order; none left (or nullopt): the way is free.
    std::vector<std::optional<std::array<i32, 4>>> collisions;
    // Record.
    std::vector<PeFakeCall> calls;
    // The handler from the latest Entry call, kept so that a test can reach it; null until Entry
    // runs after an install.
    PeErrorHandler* handler = nullptr;
    // Objects handed out and not yet released; zero in both means that each one was given back.
    i32 liveCollisions = 0, livePaths = 0;
    // Index of the next answer in collisions; it goes on counting after the script has run out.
    u32 collisionCalls = 0;

    std::vector<std::string> Ops() const {
        std::vector<std::string> ops;
        for (const PeFakeCall& c : calls) ops.push_back(c.op);
        return ops;
    }
};

namespace pe_fake_detail {
// A static inside an inline function is one object for the whole program, so test files and the
// fake's callbacks share it.
inline PeFake& State() {
    static PeFake fake;
    return fake;
}
inline void Record(std::string op, std::vector<i64> args, std::string text = {},
                   const void* pointer = nullptr) {
    State().calls.push_back({std::move(op), std::move(args), std::move(text), pointer});
}

struct Shape {};
// Only its address matters: the mesh operations compare the shape they are given with it.
inline Shape g_shape;
inline PeShape* ShapeHandle() {
    return reinterpret_cast<PeShape*>(&g_shape);
}

// base must stay first, because callers hold a pointer to it and the operations cast that pointer
// back to the whole object.
struct Collision {
    PeCollision base;
    std::array<i32, 4> line;
};
struct Path {
    PePath base;
    std::vector<PePosition> positions;
};

// Ends the life of the handle: the object is deleted here, so each collision may be released only
// once.
inline void CollisionRelease(PeCollision* self) {
    Record("collision 0", {});
    --State().liveCollisions;
    delete reinterpret_cast<Collision*>(self);
}
inline void CollisionLine(PeCollision* self, i32* out4) {
    Record("collision 1", {});
    const Collision* c = reinterpret_cast<Collision*>(self);
    for (u32 i = 0; i < 4; ++i) out4[i] = c->line[i];
}
inline constexpr PeCollisionOps COLLISION_OPS = {CollisionRelease, CollisionLine};

inline void PathRelease(PePath* self) {
    Record("path 0", {});
    --State().livePaths;
    delete reinterpret_cast<Path*>(self);
}
inline u32 PathSize(PePath* self) {
    Record("path 1", {});
    return u32(reinterpret_cast<Path*>(self)->positions.size());
}
// Points into the path's own vector, so the positions last only until the path is released.
inline const PePosition* PathPositions(PePath* self) {
    Record("path 4", {});
    return reinterpret_cast<Path*>(self)->positions.data();
}
inline constexpr PePathOps PATH_OPS = {PathRelease, PathSize, PathPositions};

inline PePosition MeshPosition(PeMesh*, const i32* p) {
    Record("mesh 18", {p[0], p[1], p[2]});
    return State().positionFor(p[0], p[1]);
}
inline float MeshHeight(PeMesh*, PePosition p) {
    Record("mesh 30", {p.x, p.y, p.cell});
    return State().height;
}
// Logs 1 or 0 for "our shape" and "no options" instead of addresses, so that expected arguments
// can be written as constants.
inline void MeshPrepareCollision(PeMesh*, PeShape* shape, const void* options) {
    Record("mesh 44", {shape == ShapeHandle(), options == nullptr});
}
inline void MeshPreparePath(PeMesh*, PeShape* shape, const void* options) {
    Record("mesh 45", {shape == ShapeHandle(), options == nullptr});
}
// With collisions = {nullopt, {1, 2, 3, 4}} the first call returns null, the second an object with
// that line, and later calls null again. *cell is read for the record and never written, so cell
// must not be null.
inline PeCollision* MeshCollision(PeMesh*, PeShape* shape, const void* context, PePosition from, i32 tx,
                                  i32 ty, i32* cell) {
    Record("mesh 63", {from.x, from.y, from.cell, tx, ty, *cell, shape == ShapeHandle(), context == nullptr});
    PeFake& f = State();
    const u32 n = f.collisionCalls++;
    if (n >= f.collisions.size() || !f.collisions[n]) return nullptr;
    ++f.liveCollisions;
    // The caller owns the new object and frees it through the release entry of its table.
    return &(new Collision{{&COLLISION_OPS}, *f.collisions[n]})->base;
}
inline PePath* MeshPath(PeMesh*, PeShape* shape, const void* context, PePosition from, PePosition to) {
    Record("mesh 66",
           {from.x, from.y, from.cell, to.x, to.y, to.cell, shape == ShapeHandle(), context == nullptr});
    if (!State().pathFound) return nullptr;
    ++State().livePaths;
    // Copies the scripted path, so later changes to the script do not reach a path already handed
    // out. An empty script still gives a path, of size 0.
    return &(new Path{{&PATH_OPS}, State().path})->base;
}
inline constexpr PeMeshOps MESH_OPS = {MeshPosition,    MeshHeight,    MeshPrepareCollision,
                                       MeshPreparePath, MeshCollision, MeshPath};
inline PeMesh g_mesh{&MESH_OPS};

inline PeShape* EngineShape(PeEngine*, u32 count, const i32* coordinates) {
    // The count comes first, then the x, y pairs: 2 points give 5 arguments.
    std::vector<i64> args{count};
    for (u32 i = 0; i < count * 2; ++i) args.push_back(coordinates[i]);
    Record("engine 8", args);
    return ShapeHandle();
}
inline PeMesh* EngineLoad(PeEngine*, const char* format, u32 size, const void* data, const void* options) {
    // Keeps the data pointer but not the bytes, so it can be compared later but read only while
    // the caller's buffer lives.
    Record("engine 9", {size, options == nullptr}, format, data);
    return State().meshLoads ? &g_mesh : nullptr;
}
// Frees nothing, since the engine is static; the record is the only trace.
inline void EngineRelease(PeEngine*) {
    Record("engine 18", {});
}
inline constexpr PeEngineOps ENGINE_OPS = {EngineShape, EngineLoad, EngineRelease};
inline PeEngine g_engine{&ENGINE_OPS};

inline PeEngine* Entry(PeErrorHandler* handler) {
    Record("entry", {handler != nullptr});
    State().handler = handler;
    return &g_engine;
}
inline void Unused() {}

inline const PlatModuleExport EXPORTS[] = {
    {nullptr, PE_ENTRY_ORDINAL, reinterpret_cast<PlatModuleProc>(Entry)}};
inline const PlatModuleExport EXPORTS_WITHOUT_ENTRY[] = {{"Other", 0, Unused}};
}  // namespace pe_fake_detail

// A fresh script and record; registers the fake (with or without its entry) under the library's name.
inline PeFake& PeFakeInstall(bool withEntry = true) {
    // Assigns over the same object, so references from an earlier install stay valid but see the
    // fresh state. Objects still live at this point would take the counts below zero when
    // released.
    pe_fake_detail::State() = PeFake{};
    if (withEntry)
        PlatModuleRegister(PE_LIBRARY_NAME, pe_fake_detail::EXPORTS, 1, nullptr);
    else
        PlatModuleRegister(PE_LIBRARY_NAME, pe_fake_detail::EXPORTS_WITHOUT_ENTRY, 1, nullptr);
    return pe_fake_detail::State();
}

inline void PeFakeRemove() {
    PlatModuleUnregister(PE_LIBRARY_NAME);
}

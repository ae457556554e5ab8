// The outside pathfinding library as the adapter sees it: its operation tables, one struct of
// function pointers per interface, with a member for each position the adapter calls. The adapter
// and any stand-in library (the tests' fake) share this header; the library's inner working is its
// own. Every interface object starts with its table.
#pragma once
#include "Base/rtl/Types.h"

// A library position: x, y and the cell (PE_CELL_NONE: not on the mesh). Returned by value.
struct PePosition {
    i32 x, y, cell;
};
inline constexpr i32 PE_CELL_NONE = -1;
// The third coordinate of every point handed to the library.
inline constexpr i32 PE_POINT_Z = 50000;

struct PeEngine;
struct PeMesh;
struct PeShape;
struct PeCollision;
struct PePath;
struct PeErrorHandler;

// The adapter's error handler, handed to the library's entry function.
struct PeErrorHandlerOps {
    void (*destroy)(PeErrorHandler* self, u32 flags);  // bit 0: free the memory
    u32 (*handle)(PeErrorHandler* self, const char* type, const char* description, const void* unused);
};
struct PeErrorHandler {
    const PeErrorHandlerOps* ops;
};

// Positions 8, 9 and 18 of the engine's table.
struct PeEngineOps {
    PeShape* (*createShape)(PeEngine* self, u32 vertexCount, const i32* coordinates);
    // Null when the data is not a mesh.
    PeMesh* (*loadMesh)(PeEngine* self, const char* format, u32 size, const void* data, const void* options);
    // Frees the engine and everything it made.
    void (*release)(PeEngine* self);
};
struct PeEngine {
    const PeEngineOps* ops;
};

// Positions 18, 30, 44, 45, 63 and 66 of the mesh's table.
struct PeMeshOps {
    PePosition (*positionFor)(PeMesh* self, const i32* point3);
    float (*heightAt)(PeMesh* self, PePosition position);
    void (*prepareCollision)(PeMesh* self, PeShape* shape, const void* options);
    void (*preparePathfinding)(PeMesh* self, PeShape* shape, const void* options);
    // Null when the way is free; cellOut starts at PE_CELL_NONE.
    PeCollision* (*firstCollision)(PeMesh* self, PeShape* shape, const void* context, PePosition from,
                                   i32 targetX, i32 targetY, i32* cellOut);
    // Null when there is no path.
    PePath* (*shortestPath)(PeMesh* self, PeShape* shape, const void* context, PePosition from,
                            PePosition to);
};
struct PeMesh {
    const PeMeshOps* ops;
};

// Positions 0 and 1 of a collision's table.
struct PeCollisionOps {
    void (*release)(PeCollision* self);
    void (*line)(PeCollision* self, i32* out4);  // x0, y0, x1, y1
};
struct PeCollision {
    const PeCollisionOps* ops;
};

// Positions 0, 1 and 4 of a path's table.
struct PePathOps {
    void (*release)(PePath* self);
    u32 (*size)(PePath* self);
    const PePosition* (*positions)(PePath* self);
};
struct PePath {
    const PePathOps* ops;
};

// The library's export at ordinal 1.
using PeEntryProc = PeEngine* (*)(PeErrorHandler* handler);
inline constexpr u32 PE_ENTRY_ORDINAL = 1;
inline constexpr const char* PE_LIBRARY_NAME = "PathEngine.dll";

// The collision shape: six vertices, x and y each.
inline constexpr u32 PE_SHAPE_VERTICES = 6;
inline constexpr i32 PE_SHAPE[PE_SHAPE_VERTICES * 2] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

struct PlatModule;

// One per map: the PathEngine component's object.
struct PeObject {
    PeEngine* engine;
    PeMesh* mesh;
    PeShape* shape;
    PeErrorHandler* errorHandler;
    PlatModule* module;
    PeEntryProc entry;
};

// The adapter's handler: logs "Path error (type): description" at error level and answers 0.
PeErrorHandler* PeErrorHandlerCreate();

// The adapter to the optional outside pathfinding library: when a map's PathEngine component holds
// a loaded mesh, the map routes path finding, direction walks and altitude queries here instead of
// its own path planes. The library is found only in the module registry; none is registered by
// default, so a shipped client always uses its own planes.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PeObject.h"
#include "Engine/Services/MsProgress.h"

// The library and its shape; without the library (or its entry) an object without engine.
PeObject* PeCreate();
// As PeCreate, then the mesh from the chunk body when there are both data and an engine. Null only
// when a load was tried and gave no mesh (everything is then released).
PeObject* PeCreateFromData(const void* data, u32 size);
// Releases the engine, the error handler and the library, then the object. Null is allowed.
void PeDestroy(PeObject* object);
bool PeHasMesh(const PeObject* object);
// False with out 0 off the mesh; else the negated height of the library.
bool PeQueryAltitude(PeObject* object, const float* point2, float* out);
// The curved flag and the distance limit are accepted and unused. Waypoints are the library's
// integer positions as floats, plane 0, no trapezoid.
void PeFindPath(PeObject* object, const float* start2, const float* goal2, u32 curved, float maxDistance,
                u32 maxWaypoints, u32* outCount, PathPosition* out);
// Moves along movement2 (its length is the distance): the contact point and, without the stop flag,
// the end of one slide along the wall met.
void PeWalkDirection(PeObject* object, const float* start2, const float* movement2, u32 stop,
                     u32 maxWaypoints, u32* outCount, PathPosition* out);
// Library points: (round(x), round(y), PE_POINT_Z); false for a non-finite point or one past the
// rounding's range.
bool PePointFrom(const float* point2, i32* out3);

// ---- The PathEngine row of the map's component table -------------------------------------------
struct MapRecord;
struct MapBloatContext;
void PeCreateDefaultHandler(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress,
                            MapRecord* record);
u32 PeImportHandler(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                    const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
void PeDestroyHandler(u32 chunkCode, MapRecord* record);
// Appends nothing: the converter copies the body unchanged.
u32 PeBloatHandler(u32 targetCode, u32 kind, u32 size, const void* data, const char16_t* dependencies,
                   MapBloatContext* context, MsProgress* progress, Array<u8>* out);

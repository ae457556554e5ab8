// The Path component of a map: the walkable area cut into trapezoids, one trapezoid map per
// walkable plane (plane 0 the ground, then the walkable surfaces of props), each with a
// point-location graph of line, point and trapezoid nodes, portals joining the planes, and a grid of
// circular obstacles that stand inside walkable area.
//
// The component lives in the map record and is built, queried and freed on the task that owns the
// map; its search scratch serves one query at a time. Everything but the per-plane switch words and
// that scratch is read-only once imported.
//
// The expanded chunk comes from the archive: every count, index and coordinate is checked before it
// sizes an allocation or becomes a reference, and a bad one fails the import (the loader's corrupt
// path), never a check.
#pragma once
#include <bit>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/IdCache.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/PriQ.h"
#include "Base/rtl/Types.h"
#include "Engine/Services/MsProgress.h"
#include "Engine/Services/Partition.h"

// ---- Chunk format (expanded form) ---------------------------------------------------------------
inline constexpr u32 PATH_CHUNK_MAGIC = 0xEEFE704C;
inline constexpr u32 PATH_CHUNK_VERSION = 12;
inline constexpr u32 PATH_STAMP_INVALID = 0xFFFFFFFF;  // never a source stamp
inline constexpr u32 PATH_HEADER_BYTES = 12;           // magic, version, stamp

enum : u32 {
    PATH_SUB_EDITOR_SEEDS = 7,
    PATH_SUB_MAPS = 8,
    PATH_SUB_PROP_TABLE = 12,
    PATH_SUB_OBSTACLES = 13,
    PATH_SUB_CHECKSUM = 14,
    PATH_SUB_END = 255,
};

// The ten sub-chunks of one plane, in the order they are stored.
enum : u32 {
    PATH_PLANE_COUNTS = 0,
    PATH_PLANE_SEEDS = 11,
    PATH_PLANE_VERTICES = 1,
    PATH_PLANE_TRAPEZOIDS = 2,
    PATH_PLANE_ROOT = 3,
    PATH_PLANE_LINE_NODES = 4,
    PATH_PLANE_POINT_NODES = 5,
    PATH_PLANE_TRAP_NODES = 6,
    PATH_PLANE_PORTAL_LIST = 10,
    PATH_PLANE_PORTALS = 9,
};
inline constexpr u32 PATH_PLANE_SUB_CHUNKS = 10;
inline constexpr u32 PATH_PLANE_COUNT_WORDS = 8;  // S, V, T, L, Q, R, O, G

// Stored record sizes, in the order of the count words.
inline constexpr u32 PATH_SEED_BYTES = 8;
inline constexpr u32 PATH_VERTEX_BYTES = 8;
inline constexpr u32 PATH_TRAP_BYTES = 44;
inline constexpr u32 PATH_LINE_NODE_BYTES = 16;
inline constexpr u32 PATH_POINT_NODE_BYTES = 12;
inline constexpr u32 PATH_TRAP_NODE_BYTES = 4;
inline constexpr u32 PATH_PORTAL_BYTES = 9;
inline constexpr u32 PATH_PORTAL_ENTRY_BYTES = 4;

// Node links: the top bits pick the node array.
inline constexpr u32 PATH_LINK_NONE = 0xFFFFFFFF;
inline constexpr u32 PATH_LINK_POINT = 0x40000000;
inline constexpr u32 PATH_LINK_TRAP = 0x80000000;
inline constexpr u32 PATH_TRAP_NONE = 0xFFFFFFFF;  // no neighbour
inline constexpr u16 PATH_PORTAL_NONE = 0xFFFF;
inline constexpr u32 PATH_PROP_NONE = 0xFFFFFFFF;  // plane 0 belongs to no prop

// Portal side flags.
enum : u8 {
    PATH_PORTAL_FROM_LEFT = 1,
    PATH_PORTAL_FROM_RIGHT = 2,
    PATH_PORTAL_NEVER = 4,  // the half of a same-plane portal the search never crosses
};

// Import stages' shares of the caller's progress range.
inline constexpr float PATH_PROGRESS_MAPS = 0.9f;
inline constexpr float PATH_PROGRESS_PROP_TABLE = 0.1f;

// ---- In-memory data -----------------------------------------------------------------------------
struct PathPortal;

// Memory order differs from the stored record: read field by field.
struct PathTrapezoid {
    u32 serial;  // over every plane of the set, in import order
    PathTrapezoid* upper[2];
    PathTrapezoid* lower[2];
    u16 leftPortal;  // index in the plane's portals, PATH_PORTAL_NONE for none
    u16 rightPortal;
    float topLeftX, topRightX, topY;
    float bottomLeftX, bottomRightX, bottomY;
};

struct PathPortal {
    u16 ownPlane;
    u16 targetPlane;
    u8 side;
    PathPortal* pair;  // the same portal id seen from the target plane; null when unpaired
    u32 trapCount;
    PathTrapezoid** traps;  // into the plane's portal list
};

enum : u32 {
    PATH_NODE_LINE = 0,
    PATH_NODE_POINT = 1,
    PATH_NODE_TRAP = 2,
};

// Every node starts with this; ids are 1-based over every node of the set (the visited set's keys).
struct PathQueryNode {
    u32 kind;
    u32 id;
};
struct PathLineNode {
    PathQueryNode head;
    float x, y;    // upper end of the split
    float dx, dy;  // to its lower end
    PathQueryNode* left;
    PathQueryNode* right;
};
struct PathPointNode {
    PathQueryNode head;
    float x, y;
    PathQueryNode* above;
    PathQueryNode* below;
};
struct PathTrapNode {
    PathQueryNode head;
    PathTrapezoid* trap;
};

struct PathMap {
    u32 propIndex = 0;  // PATH_PROP_NONE for plane 0
    u32 propPlane = 0;  // plane number within that prop
    void* block = nullptr;  // holds the seven arrays below
    u32 seedCount = 0;
    float* seeds = nullptr;  // (x, y) pairs
    u32 trapCount = 0;
    PathTrapezoid* traps = nullptr;
    u32 trapNodeCount = 0;
    PathTrapNode* trapNodes = nullptr;
    u32 lineNodeCount = 0;
    PathLineNode* lineNodes = nullptr;
    u32 pointNodeCount = 0;
    PathPointNode* pointNodes = nullptr;
    u32 portalListCount = 0;
    PathTrapezoid** portalList = nullptr;
    u32 portalCount = 0;
    PathPortal* portals = nullptr;
    PathQueryNode* root = nullptr;
    Array<float> nodeVertices;  // (x, y) pairs; only while the import resolves nodes
};

struct PathPropKeyEntry {
    u32 key;  // prop index << 16 | plane within the prop; first, for HashFindU32
    HashNode node;
    u32 plane;
};

struct PathObstacle {
    float x, y, radius;
};
struct PathObstacleCell {
    u32 count;
    PathObstacle* first;
};
struct PathObstacleGrid {
    u32 columns = 0;
    u32 rows = 0;
    Array<PathObstacleCell> cells;
    Array<PathObstacle> records;
};

class PathMapSet final : public HandleObject {
public:
    PathMapSet();
    ~PathMapSet() override;

    u32 params[4] = {};
    Array<PathMap> maps;
    PathObstacleGrid obstacles;
    Array<PathPropKeyEntry> propKeys;
    HashTable propKeyTable;
    u32 option = 0;
    Array<float> editorSeeds;  // (x, y) pairs
    u32 trapTotal = 0;
    u32 outOfDate = 0;
    ListLink links[2];
};

// The query position: pointer-sized with its trapezoid (never stored).
struct PathPosition {
    float x, y;
    u32 plane;
    PathTrapezoid* trap;
};

namespace IPath {
struct PathNode;  // the search's node, pooled in the component
}

// One portal crossed by a walk: its top end, the vector to its bottom end, where the walk goes on.
struct PathCrossing {
    float x, y, dx, dy;
    u32 plane;
    PathTrapezoid* trap;
};

inline constexpr u32 PATH_SEARCH_LIST_STEP = 64;
inline constexpr u32 PATH_CROSSING_STEP = 10;
inline constexpr u32 PATH_NODE_STACK_STEP = 64;
inline constexpr u32 PATH_VISITED_RESERVE = 512;

struct PathComponent {
    PathMapSet* set = nullptr;
    Array<u32> mapFlags;   // bit 0: the plane is switched off
    Array<u32> trapWords;  // by trapezoid serial; the search's node per trapezoid
    IdCache visited;       // node ids the buffered descent expanded
    PriQ<float, true> open;  // largest key first: the key is -(g + h)
    BlockPool nodePool{};
    Array<IPath::PathNode*> searchNodes{PATH_SEARCH_LIST_STEP};
    Array<PathCrossing> crossings{PATH_CROSSING_STEP};
    Array<PathQueryNode*> nodeStack{PATH_NODE_STACK_STEP};
    Array<u8> trapMarks;
    HandleRecord* debugModel = nullptr;
};

inline constexpr u32 PATH_MAP_DISABLED = 1;

// ---- Data model (PathData.cpp) -------------------------------------------------------------------
void PathComponentInit(PathComponent* component, PathMapSet* set);
// Releases everything the component holds, the set included.
void PathComponentFree(PathComponent* component);
void PathDrawCollect(PathComponent* component, Array<HandleRecord*>* models);
void PathMapSetInit(PathMapSet* set, const u32* params4, u32 option);
// Bit 0 of flags frees the memory too (the set's deleting destructor).
void PathMapSetDestroy(PathMapSet* set, u32 flags);
void PathMapClear(PathMap* map);
void PathMapFree(PathMap* map);
// Resizes the map array, clearing new planes and freeing surplus ones.
void PathMapSetResize(PathMapSet* set, u32 count);
// The prop-key entry of (prop index << 16 | plane within prop), or null.
PathPropKeyEntry* PathPropKeyFind(const PathMapSet* set, u32 key);

// ---- Import (PathDataImport.cpp) ------------------------------------------------------------------
// Null when the chunk is malformed (the loader then treats it as corrupt). progress may be null.
PathComponent* PathImport(const u32* params4, u32 size, const void* data, MsProgress* progress);
void PathImportFinish(PathComponent* component);
// Frees the component made by PathImport.
void PathDestroyComponent(PathComponent* component);

// ---- Obstacle grid (PathObstacle.cpp) -------------------------------------------------------------
inline constexpr float PATH_OBSTACLE_CELL = 1024.0f;
inline constexpr float PATH_OBSTACLE_MARGIN = 100.0f;  // lets a point test find circles across a border
// What the byte form holds.
inline constexpr u32 PATH_OBSTACLE_CELL_RECORDS_MAX = 255;
inline constexpr u32 PATH_OBSTACLE_RECORDS_MAX = 65535;
inline constexpr u32 PATH_OBSTACLE_SIDE_MAX = 65535;
// Far beyond any map (a million units on a side); an extent past it builds no grid.
inline constexpr u32 PATH_OBSTACLE_CELLS_MAX = 1u << 20;
inline constexpr u32 PATH_OBSTACLE_HEAD_BYTES = 6;
inline constexpr u32 PATH_OBSTACLE_CELL_BYTES = 3;
inline constexpr u32 PATH_OBSTACLE_RECORD_BYTES = 12;

// Circles with radius 0, or with a negative or non-finite radius or centre, are skipped.
void PathObstacleBuild(const PartitionRect& extent, const MathCircle* circles, u32 count, PathObstacleGrid* out);
void PathObstacleWrite(const PathObstacleGrid* grid, Array<u8>* out);
// Fails (grid left empty) when the bytes run short or an index or value is out of range.
bool PathObstacleRead(const u8** cursor, const u8* end, PathObstacleGrid* grid);
void PathObstacleFree(PathObstacleGrid* grid);
bool PathObstacleContains(const PathObstacleGrid* grid, const PartitionRect& extent, const float* point2);
// The first contact of a circle moving from origin along direction, in units of |direction|;
// +infinity (centre +infinity, radius 0) without one. Only cells covering window are looked at.
float PathObstacleRay(const PathObstacleGrid* grid, const PartitionRect& extent, const float* origin2,
                      const float* direction2, float radius, const PartitionRect& window, float* centreOut2,
                      float* radiusOut);

// ---- Point location (PathFind.cpp) ----------------------------------------------------------------
inline constexpr float PATH_LOCATE_BAND = 50.0f;
inline constexpr float PATH_LOCATE_BAND_SQ = 2500.0f;
inline constexpr u32 PATH_FIND_STEP_LIMIT = 50000;  // bounds a cyclic graph
inline constexpr float PATH_SNAP_INSET = 0.01f;     // keeps a snapped point off a side's corner
inline constexpr float PATH_SNAP_MIN_WIDTH = 0.02f;

PathTrapezoid* FindTrapezoid(PathComponent* component, const PathPosition* position);
PathTrapezoid* FindBufferTrapezoid(PathComponent* component, const PathPosition* position);
// out gets the point moved onto the trapezoid when only the buffered descent found it.
PathTrapezoid* PathLocate(PathComponent* component, const PathPosition* position, PathPosition* out);
bool PathTrapContains(const float* point2, const PathTrapezoid* trap);
float PathTrapDistSq(const float* point2, const PathTrapezoid* trap);
// The nearest point of the trapezoid's boundary, sides taken with their corners inset.
void PathTrapSnap(const float* point2, const PathTrapezoid* trap, float* out2);

// ---- Routes: search, waypoint walk and direction walk (PathFindSearch.cpp, PathFindChain.cpp,
// PathDir.cpp) ----------------------------------------------------------------------------------------
// Positions, directions, distances and costs often come from server data: a non-finite one gives
// count 0 at the entry. A zero max waypoints or a missing output is the caller's misuse.
namespace IPath {
// One per reached trapezoid, from the component's pool; found through the trapezoid's word.
struct PathNode {
    u32 expanded;
    float g;  // route length from the start to the entry point
    CPriQNodeT<float> link;  // key -(g + h)
    PathPosition entry;      // where the route enters; its trap is the node's trapezoid
    PathNode* parent;        // toward the start; toward the goal once the chain is reversed
};
}  // namespace IPath

// Single precision, as the crossing blend has always been computed.
inline constexpr float PATH_BLEND_NEAR = 0.9f;
inline constexpr float PATH_BLEND_FAR = std::bit_cast<float>(0x3DCCCCD0u);
inline constexpr float PATH_HEURISTIC_INSIDE = 0.01f;  // prefers a trapezoid level with the goal
inline constexpr u32 PATH_CHAIN_STEP_LIMIT = 3000;
inline constexpr float PATH_SIDE_DEAD_ZONE = 0.01f;  // a portal seen edge-on counts as collinear
inline constexpr float PATH_PORTAL_SLACK = 0.01f;
// Direction walk: axis directions are tilted off the axis so no edge is met exactly edge-on.
inline constexpr float PATH_DIR_AXIS = 0.001f;
inline constexpr float PATH_DIR_AXIS_MAJOR = 0.999999f;
inline constexpr float PATH_DIR_EDGE_SLACK = 0.001f;  // edge parameter band -0.001..1.001
inline constexpr float PATH_DIR_TIE = 0.01f;
inline constexpr float PATH_DIR_NEAR = 0.01f;  // a corner or edge match
inline constexpr float PATH_DIR_PORTAL_SLACK = 0.01f;
inline constexpr float PATH_DIR_MIN_SEGMENT_SQ = 0.0001f;
inline constexpr u32 PATH_DIR_STRAIGHT_LIMIT = 500;
inline constexpr u32 PATH_DIR_SLIDE_LIMIT = 500;  // the sliding mode's loop
inline constexpr u32 PATH_DIR_OUTER_LIMIT = 500;
inline constexpr u32 PATH_DIR_INNER_LIMIT = 500;
inline constexpr u32 PATH_DIR_RESOLVE_LIMIT = 20;

enum PathSearchEnd : u32 {
    PATH_SEARCH_NO_START,  // start not located: nothing more
    PATH_SEARCH_SAME,      // start and goal share a trapezoid
    PATH_SEARCH_GOAL,      // the goal's trapezoid was popped: node ends the chain
    PATH_SEARCH_NEAREST,   // the nearest reached trapezoid holds the goal point: node ends the chain
    PATH_SEARCH_STRAIGHT,  // nothing reached: walk straight toward the goal
};
struct PathSearchResult {
    PathSearchEnd end;
    PathPosition start;  // trap: the start's trapezoid
    PathPosition goal;   // located (maybe snapped) goal, or the nearest-trapezoid target
    IPath::PathNode* node;
};

// The route as at most maxWaypoints positions; the start itself is never written.
void PathSearch(PathComponent* component, const PathPosition* start, float goalX, float goalY, u32 goalPlane,
                float maxCost, u32 maxWaypoints, u32* outCount, PathPosition* out);
// The search without its walks, for callers that read the chain: the nodes stay (parents toward the
// start) until PathSearchReset, which every explored search needs.
void PathSearchExplore(PathComponent* component, const PathPosition* start, float goalX, float goalY,
                       u32 goalPlane, float maxCost, PathSearchResult* result);
void PathSearchReset(PathComponent* component);
// The reached node of a trapezoid, or null.
IPath::PathNode* PathSearchNodeOf(const PathComponent* component, const PathTrapezoid* trap);
// The funnel over the reversed chain from start's node to goal's node.
void PathChainWalk(PathComponent* component, const PathPosition* start, const PathPosition* goal, u32 maxWaypoints,
                   u32* outCount, PathPosition* out);
// stop non-zero: end at the first wall; else slide along walls.
void PathDirWalk(PathComponent* component, const PathPosition* start, float dirX, float dirY, float distance,
                 u32 stop, u32 maxWaypoints, u32* outCount, PathPosition* out);
// The walk's guard message is written once per process run; tests start over.
void PathDirResetWarning();

// ---- Plane build: segment BSP (PathBsp.cpp) --------------------------------------------------------
// Conversion-time geometry is f64. A segment's upper end has the greater y (on equal y the greater x).
struct PathBuildSegment {
    double ux, uy, lx, ly;
    double dx, dy;  // lower minus upper
    u16 plane;
    u16 portal;  // index within the plane's portal sources, PATH_PORTAL_NONE for none
};

// A cut of a segment at upper + t * (dx, dy); vertex: the point is a vertex of its own.
struct PathClipPoint {
    double t;
    u32 vertex;
};

namespace IPath {
struct BspNode {
    double ux, uy, lx, ly, dx, dy;
    u32 portal;      // only for diagnostics
    u32 visit;       // the grid search's last clip that met it
    BspNode* front;  // where s < 0
    BspNode* back;   // where s > 0
};
// Parameters along the segment being clipped that lie on earlier segments.
struct RangeEntry {
    double lo, hi;
};
}  // namespace IPath

inline constexpr u32 PATH_BSP_STACK_STEP = 64;
inline constexpr u32 PATH_BSP_SPLIT_STEP = 16;

// A grid over the plane's area, when the build gives it: a tree grown in segment order descends
// ever deeper as a map grows, the grid's cells stay short.
struct PathBspCellEntry {
    IPath::BspNode* node;
    u32 next;  // PATH_BSP_NO_ENTRY ends a cell's chain
};
inline constexpr u32 PATH_BSP_NO_ENTRY = 0xFFFFFFFFu;
inline constexpr u32 PATH_BSP_GRID_MAX_SIDE = 1024;

struct PathBsp {
    Array<IPath::BspNode**> openSlots{PATH_BSP_STACK_STEP};
    Array<IPath::RangeEntry> ranges{PATH_BSP_SPLIT_STEP};  // sorted and disjoint
    u32 plane = 0;
    IPath::BspNode* root = nullptr;
    BlockPool nodePool{};
    Array<IPath::BspNode*> stack{PATH_BSP_STACK_STEP};
    Array<PathClipPoint> splits{PATH_BSP_SPLIT_STEP};
    // The grid (gridW 0: none, the tree is searched).
    u32 gridW = 0, gridH = 0;
    double gridX = 0, gridY = 0, gridScale = 0, gridMargin = 0;
    Array<u32> cells{PATH_BSP_STACK_STEP};
    Array<PathBspCellEntry> entries{PATH_BSP_STACK_STEP};
    u32 visit = 0;
};

PathBsp* PathBspCreate(u32 plane);
void PathBspFree(PathBsp* bsp);
// clipOut (emptied first) gets the cut points in increasing t; it stays empty when the segment lies
// wholly on earlier ones, and the segment is then not added. copyOut gets the segment trimmed to its
// first and last cut.
void PathBspClipSegment(PathBsp* bsp, const PathBuildSegment& segment, PathBuildSegment* copyOut,
                        Array<PathClipPoint>* clipOut);
// Searches a grid over the bounds of `segments` (finite coordinates) instead of the tree, from the
// next clip on: the same clip lists and copies, in time that does not grow with the plane. Before
// the first clip only.
void PathBspUseGrid(PathBsp* bsp, const PathBuildSegment* segments, u32 count);
// After a clip: whether [t0, t1] of that segment lies on earlier segments.
bool PathBspPieceCovered(const PathBsp* bsp, double t0, double t1);
void PathRangeInsert(Array<IPath::RangeEntry>* ranges, double lo, double hi);
bool PathRangeCovers(const Array<IPath::RangeEntry>& ranges, double lo, double hi);
bool PathRangeInside(const Array<IPath::RangeEntry>& ranges, double t);

// ---- Plane build: trapezoid map, walkable area, portals (PathBuild.cpp, PathBuildClean.cpp) ------
struct PathSeed {
    double x, y;
    u16 plane;
};

struct PathPortalSource {
    u16 plane, target, id;
    u8 side;
    u32 scratch[2];
};

namespace IPath {
namespace IBuild {
struct QueryNodeContainer;

struct Trapezoid {
    u32 id;
    u32 outIndex;
    Trapezoid* upper[2];  // a single neighbour is always the first
    Trapezoid* lower[2];
    u16 leftPortal, rightPortal;
    const PathBuildSegment* left;  // pieces; null = unbounded
    const PathBuildSegment* right;
    double topLeftX, topRightX, topX, topY;
    double bottomLeftX, bottomRightX, bottomX, bottomY;
    QueryNodeContainer* node;
    ListLink link;
};

struct TrapezoidTag {
    Trapezoid* trap;
    TrapezoidTag* next;
};

enum : u8 {
    NODE_REACHED = 1,
    NODE_UNREACHED = 2,
    NODE_VISITED = 4,
    NODE_NUMBERED = 8,
    NODE_COLLECTED = 16,
};

struct QueryNodeContainer {
    u8 kind;  // PATH_NODE_*
    u8 flags;
    u32 id;
    u32 outLink;                   // the written link, once numbered
    double x, y;                   // point node
    PathBuildSegment segment;      // line node, as the BSP trimmed it
    QueryNodeContainer* child[2];  // line: left, right; point: above, below
    Trapezoid* trap;               // trapezoid node
};
}  // namespace IBuild

struct CVertex {
    HashNode node;
    double x, y;  // the key
    u32 outIndex;
    u32 hash;
};
}  // namespace IPath

struct PathBuildPortal {
    u16 target;
    u16 id;
    u8 side;
    u32 count[2];  // side 0: trapezoids with the portal on their right; side 1: on their left
    u32 first[2];  // index in the portal list once the run is made
    IPath::IBuild::TrapezoidTag* tags[2];
};

// Portal spans of a map's conversion, shared by its planes; key portal id | plane << 16.
struct PathPortalSpan {
    u32 key;
    HashNode node;
    double topX, topY, bottomX, bottomY;
};
struct PathSpanTable {
    HashTable table;
    BlockPool pool{};
};
void PathSpanTableInit(PathSpanTable* spans);
void PathSpanTableFree(PathSpanTable* spans);

struct PathCrossedEntry {
    IPath::IBuild::Trapezoid* old;
    IPath::IBuild::Trapezoid* left;
    IPath::IBuild::Trapezoid* right;
};

inline constexpr double PATH_BUILD_TOLERANCE = 0.01;
inline constexpr double PATH_BUILD_PROBE =
    0.1;  // share of a piece from its end that locates its first trapezoid
inline constexpr float PATH_BUILD_SHARE_TRAPEZOIDS = 0.8f;
inline constexpr float PATH_BUILD_SHARE_CLEANUP = 0.1f;
inline constexpr float PATH_BUILD_SHARE_PORTALS = 0.1f;
inline constexpr u32 PATH_PORTAL_STEP = 10;
inline constexpr u32 PATH_NODE_LIST_STEP = 64;
inline constexpr u32 PATH_CLIP_STEP = 16;
inline constexpr u32 PATH_CROSSED_STEP = 21;
inline constexpr u32 PATH_VERTEX_BUCKETS = 8;
inline constexpr u32 PATH_VERTEX_LIMIT = 1024;
inline constexpr u32 PATH_PORTAL_RUN_MAX = 1023;  // what a portal record's count may hold
inline constexpr u32 PATH_PLANE_OUT_STEP = 131072;

struct PathBuilder {
    PathBsp* bsp = nullptr;
    u32 failed = 0;
    Array<PathSeed> seeds{10};
    u32 plane = 0;
    u32 nodeCount = 0;
    u32 nodeIds = 0;
    Array<PathBuildPortal> portals{PATH_PORTAL_STEP};
    Array<IPath::IBuild::Trapezoid*> portalList{PATH_NODE_LIST_STEP};
    Array<IPath::IBuild::QueryNodeContainer*> nodeList{PATH_NODE_LIST_STEP};
    Array<IPath::IBuild::QueryNodeContainer*> nodeStack{PATH_NODE_LIST_STEP};
    IPath::IBuild::QueryNodeContainer* root = nullptr;
    Array<PathClipPoint> clip{PATH_CLIP_STEP};
    Array<double> points{PATH_CLIP_STEP};  // (x, y) pairs of the clip points
    BlockPool nodePool{};
    BlockPool trapPool{};
    BlockPool tagPool{};
    Array<PathCrossedEntry> crossed{PATH_CROSSED_STEP};
    PathSpanTable* spans = nullptr;
    Array<PathBuildSegment*> pieceBlocks{PATH_CLIP_STEP};  // blocks never move: trapezoids point into them
    u32 pieceBlockSize = 0;
    u32 pieceNext = 0;  // in the last block
    u32 trapCount = 0;
    u32 trapIds = 0;
    ListHead traps;
    u32 vertexCount = 0;
    HashTable vertices;
    BlockPool vertexPool{};
    Array<IPath::CVertex*> vertexOrder{PATH_NODE_LIST_STEP};  // in the order they were added
};

void PathBuilderInit(PathBuilder* builder);
// Frees whatever was built, whatever state the build stopped in.
void PathBuilderFree(PathBuilder* builder);
// 1 on success, 0 when the plane cannot be built (logged at level 2). progress may be null.
u32 PathBuildRun(PathBuilder* builder, u32 plane, u32 segmentCount, const PathBuildSegment* segments,
                 u32 portalSourceCount, const PathPortalSource* portalSources, u32 seedCount,
                 const PathSeed* seeds, MsProgress* progress, PathSpanTable* spans);
void PathTrapezoidate(PathBuilder* builder, u32 segmentCount, const PathBuildSegment* segments,
                      MsProgress* progress);
IPath::IBuild::Trapezoid* PathLocateBuild(const PathBuilder* builder, double x, double y);
IPath::CVertex* PathVertexFind(const PathBuilder* builder, double x, double y);
// Logs the rule broken at level 2 and marks the plane failed.
void PathBuildFail(PathBuilder* builder, const char* rule);
void PathCleanupStage(PathBuilder* builder);
void PathPortalStage(PathBuilder* builder, u32 portalSourceCount, const PathPortalSource* portalSources);
// Appends the ten plane sub-chunks; 0 when the plane failed (the record is still written).
u32 PathPlaneWrite(PathBuilder* builder, Array<u8>* out, u32 mode);

// ---- Path API (PathApi.cpp, PathDebug.cpp) ---------------------------------------------------------
// The doors through which the map's component table and queries reach the component. Every query
// checks its outputs and forwards.
// Never null: an empty set with exactly seedCount editor seeds (x, y pairs).
PathComponent* PathCreate(const u32* params4, u32 seedCount, const float* seeds2);
// Null when the chunk is malformed.
PathComponent* PathCreateFromData(const u32* params4, u32 size, const void* data, MsProgress* progress);
void PathDestroy(PathComponent* component);
struct TrnTerrain;
struct Props;
struct Collision;
// PathBloat's result: 1, or 0 when the stored chunk does not convert.
u32 PathBloatChunk(u32 formatLevel, const float* mapRect4, u32 flagsWord, u32 size, const void* data,
                   const TrnTerrain* terrain, const Props* props, void* zones, const Collision* collision,
                   MsProgress* progress, Array<u8>* out);

// The path map index of a prop's plane; 0 (the ground's) when the prop has none.
u32 PathFindPropPlane(const PathComponent* component, u32 propIndex, u32 propPlane);
// Both 0xFFFFFFFF for the ground. An index past the count (plane numbers come from the server) logs
// two warnings and answers 0xFFFFFFFF twice.
void PathGetProp(const PathComponent* component, u32 plane, u32* outPropIndex, u32* outPropPlane);
// The queries no longer enter a disabled plane. The index comes from PathFindPropPlane.
void PathDisablePlane(PathComponent* component, u32 plane);
void PathEnablePlane(PathComponent* component, u32 plane);
u32 PathIsDataCurrent(const PathComponent* component);

void PathWalkDirection(PathComponent* component, const PathPosition* start, const float* direction2, float distance,
                       u32 stop, u32 maxWaypoints, u32* outCount, PathPosition* out);
void PathFindPath(PathComponent* component, const PathPosition* start, const float* goal2, u32 goalPlane,
                  float maxCost, u32 maxWaypoints, u32* outCount, PathPosition* out);
float PathTraceObstacles(const PathComponent* component, const PartitionRect& extent, const float* origin2,
                         const float* direction2, float radius, const PartitionRect& window, float* centreOut2,
                         float* radiusOut);
// On a trapezoid without snapping, and in no obstacle circle.
bool PathIsPointPathable(PathComponent* component, const PartitionRect& extent, const PathPosition* point);

// One byte per 96 x 96 units of the current map's rectangle, row 0 at its northern edge: 1 where
// plane 0 has no trapezoid.
inline constexpr float PATH_GRID_SCALE = 0.010416667f;
inline constexpr float PATH_GRID_CELL = 96.0f;
void PathGetPathableGrid(const PathComponent* component, u32* outColumns, u32* outRows, Array<u8>* outBytes);

// on: builds the debug model of the ground's walls and obstacles in the colour, or only changes its
// material when it exists; 0 closes it.
inline constexpr u32 PATH_DEBUG_BATCH_INDICES = 60000;
inline constexpr float PATH_DEBUG_WALL_HALF = 100.0f;
inline constexpr float PATH_DEBUG_ALTITUDE_RADIUS = 10.0f;
inline constexpr u32 PATH_DEBUG_ROUND_SEGMENTS = 16;
void PathSetDebugModel(PathComponent* component, u32 on, u32 colour);
// The wall pieces of one trapezoid, two points (x, y) each.
void PathTrapWallPieces(const PathTrapezoid* trap, Array<float>* out);

// ---- The Path row of the map's component table ----------------------------------------------------
struct MapRecord;
struct MapBloatContext;
void PathCreateDefaultHandler(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress, MapRecord* record);
u32 PathImportHandler(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                      const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
void PathDestroyHandler(u32 chunkCode, MapRecord* record);
u32 PathBloatHandler(u32 targetCode, u32 kind, u32 size, const void* data, const char16_t* dependencies,
                     MapBloatContext* context, MsProgress* progress, Array<u8>* out);

// ---- Terrain outline (PathFlood.cpp) ---------------------------------------------------------------
// The walkable ground of plane 0, from the terrain's heights: a grid of two-triangle cells one ring
// wider than the height field, flooded from the seeds and traced into simplified loops.
inline constexpr float PATH_FLOOD_CELL = 96.0f;
inline constexpr float PATH_FLOOD_CELL_INV = 0.010416667f;  // nearest single to 1 / 96
inline constexpr float PATH_FLOOD_BORDER_ANGLE = 1.5707964f;
inline constexpr float PATH_FLOOD_DEEP = 40.0f;               // all corners deeper than this: blocked
inline constexpr float PATH_FLOOD_CHORD_ERROR_SQ = 18496.0f;  // 136 squared
inline constexpr float PATH_FLOOD_CHORD_SUM = 300.0f;
inline constexpr u32 PATH_FLOOD_REJECTIONS = 7;
inline constexpr float PATH_FLOOD_CORNER_SHARP = 0.75f;
inline constexpr float PATH_FLOOD_CORNER_NEAR = 0.49999997f;
inline constexpr u32 PATH_FLOOD_ARRAY_STEP = 65536;

enum : u32 {
    PATH_FLOOD_BLOCKED = 0x01,
    PATH_FLOOD_STEEP = 0x02,
    PATH_FLOOD_FILLED = 0x04,
    PATH_FLOOD_PROTECTED = 0x10,
    PATH_FLOOD_NEAR = 0x20,
    PATH_FLOOD_LOOP_END = 0x40,
};

struct PathFloodTri {
    float angle;
    u32 flags;
};

struct PathOutlinePoint {
    float x, y;
    u32 flags;
};

// The slope thresholds of a format level, radians.
struct PathFloodThresholds {
    float steep, blocked, step;
};
PathFloodThresholds PathFloodThresholdsOf(u32 formatLevel);

// counts2: samples per row and rows (w, h); heights w * h row-major, row 0 the northern edge;
// corner2: minimum x and maximum y of the height field. Only bit 0 (water) of flags is used.
// Appends plane-0 segments to out and shuffles the whole of out. False (out as it was, unshuffled)
// when the input breaks the generator's rules: an odd portal point count, a grid out of range, or
// a boundary that cannot be traced; each is logged at level 2.
bool PathFloodOutline(u32 formatLevel, const u32* counts2, const float* heights, const float* corner2,
                      u32 flags, u32 seedCount, const float* seeds, u32 portalPointCount,
                      const float* portalPoints, Array<PathBuildSegment>* out);
// The outline's triangle block (C x R x 2 records, row-major) after classification, marks and the
// sealed border, flooded from every seed when flood is set; false as PathFloodOutline.
bool PathFloodGrid(u32 formatLevel, const u32* counts2, const float* heights, const float* corner2, u32 flags,
                   u32 seedCount, const float* seeds, u32 portalPointCount, const float* portalPoints, bool flood,
                   Array<PathFloodTri>* grid);
// Simplifies the closed loop points[0..count) in place (the last point equals the first) and returns
// the number kept, 0 when the loop collapses. walk (over the triangle grid, columns cells wide) and
// grid supply the protected-cell test.
struct GridWalk;
u32 PathFloodSimplify(PathOutlinePoint* points, u32 count, GridWalk* walk, const PathFloodTri* grid, u32 columns);
// The fixed shuffle of the outline: Park-Miller seeded 0.
void PathFloodShuffle(Array<PathBuildSegment>* segments);

// ---- Conversion of the stored chunk (PathDataBloat.cpp) -------------------------------------------
struct TrnTerrain;
struct Props;
struct Collision;
struct PathSegment;

inline constexpr u32 PATH_STORED_HEADER_BYTES = 9;  // u32 magic, byte version, u32 stamp
inline constexpr u32 PATH_SEED_LIMIT = 131071;      // seeds lie strictly inside +-this
inline constexpr u32 PATH_SPAN_BUCKETS = 8;
inline constexpr u32 PATH_SPAN_LIMIT = 1024;
inline constexpr float PATH_BLOAT_SHARE_GATHER = 0.2f;
inline constexpr float PATH_BLOAT_SHARE_PLANES = 0.8f;
inline constexpr u32 PATH_OBSTACLE_RESERVE = 64;

struct PathBloatContext {
    u32 formatLevel = 0;
    Array<float> sourceSeeds;  // (x, y) pairs from the stored chunk
    MsProgress* progress = nullptr;
    float rect[4] = {};  // minimum x, minimum y, maximum x, maximum y
    u32 flags = 0;
    u32 checksum = 0;
    const TrnTerrain* terrain = nullptr;
    const Props* props = nullptr;
    void* zones = nullptr;
    const Collision* collision = nullptr;
    Array<PathBuildSegment> segments{4};
    Array<PathPortalSource> portalSources{16};
    Array<PathSeed> seeds{10};
    Array<u16> planeProps;
};

// The Path row's conversion: reads the stored chunk [data, data + size) and appends the expanded
// one to out. mapRect4: the Map Parameters' rectangle. 1 on success; 0 at the first stage that
// fails (logged), out then holding what was written before it.
u32 PathBloat(u32 formatLevel, const float* mapRect4, u32 flagsWord, u32 size, const void* data,
              const TrnTerrain* terrain, const Props* props, void* zones, const Collision* collision,
              MsProgress* progress, Array<u8>* out);
// Fills the context's segments, portal sources, seeds and plane-to-prop table; false (logged at
// level 2) when the sources break a rule.
bool PathGatherSources(PathBloatContext* context);
void PathSegmentsFromVertices(PathBloatContext* context, const PathSegment* records, u32 count);
void PathSegmentAdd(PathBloatContext* context, const PathSegment& a, const PathSegment& b,
                    u32 planeFirstPortal);
// Writes the plane count and one plane record per plane into the sub-chunk body being written; 1
// when every plane was built and at least propKeyCount of them, else 0 with the planes written so
// far kept.
u32 PathBuildPlanes(u32 mode, u32 propKeyCount, const Array<PathBuildSegment>& segments,
                    const Array<PathPortalSource>& portalSources, const Array<PathSeed>& seeds,
                    MsProgress* progress, Array<u8>* out);

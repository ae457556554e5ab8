// Least forms of the agent views' ground overlays: each call is noted in the overlay's test state.
#include "Engine/Map/MapViewLeast.h"

#include <deque>

namespace {

constexpr u32 OVERLAY_KEY = HandleKey("mpov");

class LeastOverlay : public HandleObject {
public:
    MapOverlayLeastState* state = nullptr;
};

// A deque keeps its elements in place when it grows at the end, so the state pointers held by
// overlays and tests stay valid; a vector would move them.
std::deque<MapOverlayLeastState>& States() {
    static std::deque<MapOverlayLeastState> states;
    return states;
}
u32 s_closed = 0;

// Null when the handle yields no overlay under this key; the setters then do nothing.
MapOverlayLeastState* Get(HMapOverlay overlay) {
    auto* o = HandleGet<LeastOverlay>(overlay, OVERLAY_KEY);
    return o ? o->state : nullptr;
}

}  // namespace

HMapOverlay MapOverlayCreateForTest(MapOverlayLeastState** outState) {
    auto* o = new LeastOverlay;
    o->state = &States().emplace_back();
    if (outState) *outState = o->state;
    // Closing only raises the count; the state stays in the deque.
    return HandleCreate(o, "HMapOverlay", OVERLAY_KEY, [](HandleRecord*) { ++s_closed; });
}

u32 MapOverlayLeastClosedForTest() {
    return s_closed;
}

// Counts the call; the position and direction are not kept.
void MapOverlaySetPosition(HMapOverlay overlay, const MapGroundPoint&, const float*) {
    if (MapOverlayLeastState* s = Get(overlay)) ++s->moves;
}
void MapOverlaySetScale(HMapOverlay overlay, float scale) {
    if (MapOverlayLeastState* s = Get(overlay)) s->scale = scale;
}
void MapOverlaySetAlpha(HMapOverlay overlay, u32 alpha) {
    // Keeps the low byte: 255 stays, 256 becomes 0.
    if (MapOverlayLeastState* s = Get(overlay)) s->alpha = alpha & 0xFF;
}
void MapOverlaySetColor(HMapOverlay overlay, u32 colour) {
    if (MapOverlayLeastState* s = Get(overlay)) s->colour = colour;
}
void MapOverlayHide(HMapOverlay overlay) {
    if (MapOverlayLeastState* s = Get(overlay)) {
        s->hidden = true;
        // Counts calls, not changes: hiding a hidden overlay adds one too.
        ++s->hides;
    }
}
void MapOverlayShow(HMapOverlay overlay) {
    if (MapOverlayLeastState* s = Get(overlay)) {
        s->hidden = false;
        ++s->shows;
    }
}

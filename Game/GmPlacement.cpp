/*
 * Reads a stored window placement and cleans each coordinate on its own: NaN and infinities become
 * 0, and 5e6 becomes 1e6.
 */
#include "Game/GmPlacement.h"

#include <cmath>

float GmPlacementSane(float v) {
    // Tested first, since a NaN would pass both comparisons below.
    if (!std::isfinite(v)) return 0.0f;
    return v > GM_PLACEMENT_LIMIT ? GM_PLACEMENT_LIMIT : v < -GM_PLACEMENT_LIMIT ? -GM_PLACEMENT_LIMIT : v;
}

PrWindow GmPlacementRead(u32 slot) {
    PrWindow w;
    PrGetWindow(slot, &w);
    w.left = GmPlacementSane(w.left);
    w.bottom = GmPlacementSane(w.bottom);
    w.right = GmPlacementSane(w.right);
    w.top = GmPlacementSane(w.top);
    return w;
}

// The sun: one directional light for the world, a copy in the environment's own light zone, and a
// fill light that follows the camera so that faces turned from the sun are not flat.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/EnvApi.h"

namespace {

constexpr u32 ENV_LIGHT_CELLS = 32;
constexpr u32 ENV_ZONE1_FLAGS = 0;
constexpr u32 ENV_ZONE2_FLAGS = 1;
constexpr u32 WHITE = 0xFFFFFFFF;
constexpr u32 BLACK = 0xFF000000;

// color1 with intensity1 feeds the diffuse term, color2 with intensity2 the ambient one. Both suns
// are set through here at creation, so they start out equal.
void SetSunColors(HGrLight light, const EnvSunGroup& sun) {
    const u32 first = EnvColorWord(sun.color1), second = EnvColorWord(sun.color2);
    GrLightSetDiffuseColor(light, &first, sun.intensity1);
    GrLightSetAmbientColor(light, &second, sun.intensity2);
}

// The fill follows only the sun's intensity2, never its colours: its ambient term is white, scaled
// by a fixed share.
void SetFill(HGrLight fill, float intensity2) {
    GrLightSetAmbientColor(fill, &WHITE, ENV_FILL_SHARE * intensity2);
}

// Clearing the slot makes a second close of the same field do nothing.
void Close(HandleRecord** handle) {
    if (*handle) HandleClose(*handle);
    *handle = nullptr;
}

}  // namespace

// A unit vector in the x-z plane, angle in radians: 0 gives (1, 0, 0), a quarter turn gives (0, 0,
// 1).
Vec3 EnvSunDirection(float angle) {
    return Vec3{std::cos(angle), 0, std::sin(angle)};
}

void EnvLightCreate(EnvLight* light, const float* rect, const EnvSunGroup& sun) {
    light->sunDirection = EnvSunDirection(sun.angle);
    const float* d = &light->sunDirection.x;
    const u32 first = EnvColorWord(sun.color1);
    light->sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, &first, sun.intensity1);
    SetSunColors(light->sun, sun);
    GrLightSetDirection(light->sun, d, 0);

    light->zone1 = GrLightZoneCreate(ENV_ZONE1_FLAGS);
    light->fill = GrLightCreateInZone(light->zone1, GR_LIGHT_DIRECTIONAL, &BLACK, 1.0f);
    SetFill(light->fill, sun.intensity2);

    light->zone2 = GrLightZoneCreate(ENV_ZONE2_FLAGS);
    light->sunCopy = GrLightCreateInZone(light->zone2, GR_LIGHT_DIRECTIONAL, &first, sun.intensity1);
    SetSunColors(light->sunCopy, sun);
    GrLightSetDirection(light->sunCopy, d, 0);

    GrLightZoneSetBounds(nullptr, rect, ENV_LIGHT_CELLS);
}

// Setters run only for values that differ, so previous must be what the lights were last given;
// otherwise a change is missed.
void EnvLightUpdate(EnvLight* light, const Vec3& view, const EnvSunGroup& previous, const EnvSunGroup& next) {
    light->sunDirection = EnvSunDirection(next.angle);
    if (!light->sun) return;  // made without a device: the direction is all there is
    if (!EnvSameColor(previous.color2, next.color2) || previous.intensity2 != next.intensity2) {
        const u32 second = EnvColorWord(next.color2);
        GrLightSetAmbientColor(light->sun, &second, next.intensity2);
        GrLightSetAmbientColor(light->sunCopy, &second, next.intensity2);
        // The fill depends on intensity2 alone, so this is the one branch that has to refresh it.
        SetFill(light->fill, next.intensity2);
    }
    if (!EnvSameColor(previous.color1, next.color1) || previous.intensity1 != next.intensity1) {
        const u32 first = EnvColorWord(next.color1);
        GrLightSetDiffuseColor(light->sun, &first, next.intensity1);
        GrLightSetDiffuseColor(light->sunCopy, &first, next.intensity1);
    }
    if (previous.angle != next.angle) {
        GrLightSetDirection(light->sun, &light->sunDirection.x, 0);
        GrLightSetDirection(light->sunCopy, &light->sunDirection.x, 0);
    }
    Vec3 back{-view.x, -view.y, -view.z};
    // Horizontal and at right angles to the view: view (1, 0, 0) gives axis (0, -1, 0).
    Vec3 axis{view.y, -view.x, 0};
    // Looking straight up or down there is no horizontal axis to tilt about: light from behind.
    Vec3 fill = back;
    if (Vec3NormalizeSelf(&axis)) Vec3RotateAxis(&fill, back, axis, ENV_FILL_TILT);
    // A zero view vector gives no direction at all; the fill then keeps the one it had.
    if (Vec3LengthSq(fill) > 0) GrLightSetDirection(light->fill, &fill.x, 0);
}

// Each light is closed before the zone it was created in.
void EnvLightDestroy(EnvLight* light) {
    Close(&light->fill);
    Close(&light->sun);
    Close(&light->sunCopy);
    Close(&light->zone1);
    Close(&light->zone2);
}

// Zone 1 holds the fill and zone 2 the sun's copy; zone 0 goes back to the default.
void EnvSelectLightZone(EnvLight* light, u32 zone) {
    ASSERT_MSG(zone <= 2, "EnvSelectLightZone: zone 0, 1 or 2");
    if (zone == 0)
        GrLightZoneResetDefault();
    else
        GrLightZoneSetDefault(zone == 1 ? light->zone1 : light->zone2);
}

// Usable without a device too, because the update stores the direction before its early return.
Vec3 EnvLightDirection(const EnvLight* light) {
    return light->sunDirection;
}

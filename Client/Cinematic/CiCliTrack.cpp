// The key tracks of a cinematic and the camera path: interpolation with easing, yaw direction,
// look-at keys that follow characters, the capture of the game camera and the eye computation.
#include <cmath>
#include <limits>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Cinematic/CiCliInternal.h"
#include "Client/CliFrame.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Sound/SndApi.h"

namespace {

// Moves a cinematic's camera, view angle and look-at point along lists of timed keys and turns the
// result into an eye position. CiCliPlayerAdvance adds to the clock and lets each due track free
// the keys it has passed, keep the latest in p->current and blend towards the next. The results
// collect in p->camera, p->viewAngle and p->lookAt, which CiCliPlayerComputeCamera reads. Hold
// keys and character keys take their values late, partly from that same state, so keys must be
// appended and passed in time order.
CiCliKey* Next(CiCliPlayer* p, u32 track, const CiCliKey* k) {
    return static_cast<CiCliKey*>(ListNext(&p->tracks[track], k));
}

// Unlinking, counting down and freeing go together so that liveKeys keeps in step with the lists.
// The caller must fetch the following key first. Command keys live inside commandTrack and must
// not come here.
void FreeKey(CiCliPlayer* p, CiCliKey* k) {
    ListNodeUnlink(&k->link);
    --p->liveKeys;
    MemFree(k);
}

float Lerp(float a, float b, float u) {
    return a + u * (b - a);
}

void SetCameraFromKey(CiCliPlayer* p, const CiCliKey* k) {
    p->camera = {k->v[0], k->v[1], k->v[2], k->extra};
}

// A hold key takes the camera (or view angle) in force.
void PrepareCameraKey(CiCliPlayer* p, CiCliKey* k) {
    // Rewriting the opcode makes the capture happen once: a second call finds an ordinary key and
    // leaves its values alone, although the camera has moved on.
    if (k->opcode == CI_OP_CAMERA_KEY_HOLD) {
        k->opcode = CI_OP_CAMERA_KEY;
        k->v[0] = p->camera.distance;
        k->v[1] = p->camera.yaw;
        k->v[2] = p->camera.pitch;
        k->extra = p->camera.extra;
    }
    k->flags |= CI_KEY_PREPARED;
}

void PrepareViewKey(CiCliPlayer* p, CiCliKey* k) {
    if (k->opcode == CI_OP_VIEW_KEY_HOLD) {
        k->opcode = CI_OP_VIEW_KEY;
        k->v[0] = p->viewAngle;
    }
    k->flags |= CI_KEY_PREPARED;
}

// Readies two neighbouring keys so that a plain Lerp of the yaw turns the chosen way. From 170 to
// -170 degrees the gap is 340, more than half a turn, so the way is up and k1 becomes 190. With
// the down flag k1 stays at -170 and the camera sweeps back through 340 degrees.
void PrepareCameraPair(CiCliPlayer* p, CiCliKey* k0, CiCliKey* k1) {
    PrepareCameraKey(p, k0);
    PrepareCameraKey(p, k1);
    k0->v[1] = CiCliFoldAngle(k0->v[1]);
    k1->v[1] = CiCliFoldAngle(k1->v[1]);
    const float y0 = k0->v[1];
    float& y1 = k1->v[1];
    if (!(k1->flags & (CI_KEY_YAW_DOWN | CI_KEY_YAW_UP))) {
        const bool up = (y1 > y0 && y1 - y0 <= CI_PI) || (y1 < y0 && y0 - y1 > CI_PI);
        k1->flags |= up ? CI_KEY_YAW_UP : CI_KEY_YAW_DOWN;
    }
    if (k1->flags & CI_KEY_YAW_UP) {
        if (y1 < y0) y1 += CI_TWO_PI;
    } else if (y1 > y0) {
        y1 -= CI_TWO_PI;
    }
}

void UpdateCamera(CiCliPlayer* p) {
    CiCliKey* k = p->current[CI_CAMERA];
    ASSERT(k && k->time <= p->time);
    // Several keys may fall due in one step. Each key reached here sets the camera before the next
    // is examined, so an unprepared hold key further on captures its predecessor's values and not
    // those of the last frame.
    for (CiCliKey* n = Next(p, CI_CAMERA, k); n && n->time <= p->time; n = Next(p, CI_CAMERA, k)) {
        FreeKey(p, k);
        k = p->current[CI_CAMERA] = n;
        if (!(k->flags & CI_KEY_PREPARED)) PrepareCameraKey(p, k);
        SetCameraFromKey(p, k);
    }
    if (!(k->flags & CI_KEY_PREPARED)) PrepareCameraKey(p, k);
    CiCliKey* n = Next(p, CI_CAMERA, k);
    // The flag on the arriving key decides whether the way to it is a blend or a jump.
    if (n && (n->flags & CI_KEY_INTERPOLATE)) {
        if (!(k->flags & CI_KEY_PREPARED) || !(n->flags & CI_KEY_PREPARED)) PrepareCameraPair(p, k, n);
        const float u = CiCliKeyFactor(k, n, p->time);
        p->camera = {Lerp(k->v[0], n->v[0], u), Lerp(k->v[1], n->v[1], u), Lerp(k->v[2], n->v[2], u), n->extra};
    } else {
        SetCameraFromKey(p, k);
    }
}

void UpdateView(CiCliPlayer* p) {
    CiCliKey* k = p->current[CI_VIEW];
    ASSERT(k && k->time <= p->time);
    for (CiCliKey* n = Next(p, CI_VIEW, k); n && n->time <= p->time; n = Next(p, CI_VIEW, k)) {
        FreeKey(p, k);
        k = p->current[CI_VIEW] = n;
        if (!(k->flags & CI_KEY_PREPARED)) PrepareViewKey(p, k);
        p->viewAngle = k->v[0];
    }
    if (!(k->flags & CI_KEY_PREPARED)) PrepareViewKey(p, k);
    CiCliKey* n = Next(p, CI_VIEW, k);
    if (n && (n->flags & CI_KEY_INTERPOLATE)) {
        if (!(n->flags & CI_KEY_PREPARED)) PrepareViewKey(p, n);
        p->viewAngle = Lerp(k->v[0], n->v[0], CiCliKeyFactor(k, n, p->time));
    } else {
        p->viewAngle = k->v[0];
    }
    // The negated comparison sends NaN to the default angle as well.
    if (!(p->viewAngle >= CI_VIEW_ANGLE_MIN) || p->viewAngle > CI_PI) p->viewAngle = CI_DEFAULT_VIEW_ANGLE;
}

// The agent of a character token with a view: 0 and the key stays unresolved without one.
u32 ResolveAgent(CiCliPlayer* p, u32 token, const char* undefinedLine) {
    const CiCliCharacterToken* t = CiCliFindCharacter(p, token);
    if (!t) {
        LogPrintA(2, undefinedLine, i32(token));
        return 0;
    }
    return AvAgentHasView(t->agentId) ? t->agentId : 0;
}

// Stores in the key's v the point it stands for. A key that cannot be resolved loses its prepared
// flag, so UpdateLookAt tries again on its next call and can pick up a character that gains a view
// later.
void Resolve(CiCliPlayer* p, CiCliKey* k) {
    float point[3] = {p->lookAt[0], p->lookAt[1], p->lookAt[2]};
    bool resolved = false;
    switch (k->opcode) {
        case CI_OP_LOOK_AT_CHARACTER:
        case CI_OP_TRACK_CHARACTER:
            if (const u32 agent = ResolveAgent(p, k->a, "Character token %d unavailable for resolution")) {
                AvGetAgentPosition(point, agent);
                // Aims three quarters of the height towards smaller z: z 50 with a height of 80
                // gives -10.
                point[2] -= 0.75f * AvGetAgentHeight(agent);
                resolved = true;
            }
            break;
        case CI_OP_LOOK_AT_POSITION:
        case CI_OP_LOOK_AT_RELATIVE: {
            const CiCliPositionToken* t = CiCliFindPosition(p, k->a);
            if (!t) {
                LogPrintA(2, "Position token %d unavailable for resolution", i32(k->a));
                break;
            }
            point[0] = t->x;
            point[1] = t->y;
            point[2] = t->z;
            if (k->opcode == CI_OP_LOOK_AT_POSITION) {
                resolved = true;
            } else if (const u32 agent = ResolveAgent(p, k->c, "Relative token %d unavailable for resolution")) {
                point[2] -= AvGetAgentHeight(agent);
                resolved = true;
            }
            break;
        }
        case CI_OP_LOOK_AT_START:
            for (u32 i = 0; i < 3; ++i) point[i] = p->startLookAt[i];
            resolved = true;
            break;
        default:
            break;
    }
    // An unresolvable key keeps the previous look-at point.
    for (u32 i = 0; i < 3; ++i) k->v[i] = resolved ? point[i] : p->lookAt[i];
    if (resolved)
        k->flags |= CI_KEY_PREPARED;
    else
        k->flags &= ~CI_KEY_PREPARED;
}

void SetLookAt(CiCliPlayer* p, const float* v) {
    for (u32 i = 0; i < 3; ++i) p->lookAt[i] = v[i];
}

void UpdateLookAt(CiCliPlayer* p) {
    CiCliKey* k = p->current[CI_LOOK_AT];
    ASSERT(k && k->time <= p->time);
    for (CiCliKey* n = Next(p, CI_LOOK_AT, k); n && n->time <= p->time; n = Next(p, CI_LOOK_AT, k)) {
        FreeKey(p, k);
        k = p->current[CI_LOOK_AT] = n;
        if (!(k->flags & CI_KEY_PREPARED)) Resolve(p, k);
        SetLookAt(p, k->v);
    }
    // A current key is resolved again if it carries both flags. The resolve-each-frame flag alone
    // keeps an approaching key up to date, as the target of the blend below.
    constexpr u32 FOLLOWED = CI_KEY_RESOLVE_EACH_FRAME | CI_KEY_FOLLOW;
    if (!(k->flags & CI_KEY_PREPARED) || (k->flags & FOLLOWED) == FOLLOWED) Resolve(p, k);
    CiCliKey* n = Next(p, CI_LOOK_AT, k);
    if (n && !(k->flags & CI_KEY_FOLLOW) && (n->flags & CI_KEY_INTERPOLATE)) {
        if (!(n->flags & CI_KEY_PREPARED) || (n->flags & CI_KEY_RESOLVE_EACH_FRAME)) Resolve(p, n);
        const float u = CiCliKeyFactor(k, n, p->time);
        for (u32 i = 0; i < 3; ++i) p->lookAt[i] = Lerp(k->v[i], n->v[i], u);
    } else {
        SetLookAt(p, k->v);
    }
    // Set while a blending key lies ahead, even if a followed key holds the look-at on its
    // character until then.
    if (n && (n->flags & CI_KEY_INTERPOLATE))
        p->flags |= CI_PLAYER_LOOK_AT_MOVING;
    else
        p->flags &= ~CI_PLAYER_LOOK_AT_MOVING;
}

}  // namespace

// Corrects by one turn at most: 190 degrees gives -170, but 600 gives 240.
float CiCliFoldAngle(float a) {
    if (a > CI_PI) return a - CI_TWO_PI;
    if (a < -CI_PI) return a + CI_TWO_PI;
    return a;
}

// Zero means a jump; any other byte interpolates. Bits 1 and 2 choose the yaw direction, bits 3
// and 4 the easing. Both bits of a pair together count as the higher one, so 0x18 gives root
// easing as 0x10 does.
u32 CiCliKeyFlags(u32 f) {
    if (f == 0) return 0;
    u32 flags = CI_KEY_INTERPOLATE;
    if ((f & 6) == 2) flags |= CI_KEY_YAW_DOWN;
    if ((f & 6) == 4 || (f & 6) == 6) flags |= CI_KEY_YAW_UP;
    if ((f & 0x18) == 8) flags |= CI_KEY_EASE_CUBIC;
    if ((f & 0x18) == 0x10 || (f & 0x18) == 0x18) flags |= CI_KEY_EASE_ROOT;
    return flags;
}

float CiCliKeyFactor(const CiCliKey* k0, const CiCliKey* k1, float time) {
    float u = k0->time == k1->time ? 1.0f : (time - k0->time) / (k1->time - k0->time);
    if (k1->flags & CI_KEY_EASE_CUBIC)
        u = u * u * u;
    else if (k1->flags & CI_KEY_EASE_ROOT)
        u = std::pow(u, 0.333f);
    return u;
}

// Returns the new key for the caller to fill, or null once the budget shared by list keys and
// commands is used up, so callers must check.
CiCliKey* CiCliAppendKey(CiCliPlayer* p, u32 track, float time, u32 opcode) {
    ASSERT(track >= CI_TRACK_COMMAND && track <= CI_TRACK_LOOK_AT);
    if (p->liveKeys >= p->keyBudget) {
        if (!p->keysDropped) {
            p->keysDropped = true;
            LogPrintA(2, "Cinematic keys past %u dropped", p->keyBudget);
        }
        return nullptr;
    }
    ++p->liveKeys;
    if (track == CI_TRACK_COMMAND) {
        CiCliKey& k = p->commandTrack.emplace(time, CiCliKey{})->second;
        k.time = time;
        k.opcode = opcode;
        return &k;
    }
    static constexpr u32 kTrackOf[] = {0, 0, CI_CAMERA, CI_VIEW, CI_LOOK_AT};
    auto* k = static_cast<CiCliKey*>(MemAlloc(sizeof(CiCliKey), 2, "CiCliScript", __LINE__));
    new (k) CiCliKey{};
    k->time = time;
    k->opcode = opcode;
    ListInit(&k->link);
    // Linked at the tail whatever its time, so callers must append in time order: the update loops
    // stop at the first key not yet due. commandTrack, in contrast, sorts by time itself.
    ListNodeLink(&p->tracks[kTrackOf[track]], k, LIST_LINK_BEFORE, nullptr);
    return k;
}

void CiCliFreeTracks(CiCliPlayer* p) {
    for (ListHead& t : p->tracks)
        while (auto* k = static_cast<CiCliKey*>(ListFirst(&t))) FreeKey(p, k);
    // These entries did not pass through FreeKey, so they are counted off here, before clear.
    p->liveKeys -= u32(p->commandTrack.size());
    p->commandTrack.clear();
    for (CiCliKey*& c : p->current) c = nullptr;
}

bool CiCliCaptureCamera(CiCliPlayer* p) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    // Infinity marks a value that no listener filled in, which tells an unanswered query from a
    // camera at the origin.
    float eye[3] = {INF, INF, INF};
    float look[3] = {INF, INF, INF};
    float view = INF;
    CliBroadcast(CI_UI_CAMERA_QUERY, CiUiCameraQuery{eye, look, &view});
    bool finite = true;
    for (u32 i = 0; i < 3; ++i) finite = finite && std::isfinite(eye[i]) && std::isfinite(look[i]);
    // An eye straight above or below the look-at has no yaw to derive; this test also rules out a
    // distance of 0 before the division.
    if (!finite || (eye[0] == look[0] && eye[1] == look[1])) {
        LogPrintA(1, "Cinematic: no usable game camera; the cinematic camera stays");
        return false;
    }
    const float d[3] = {eye[0] - look[0], eye[1] - look[1], eye[2] - look[2]};
    const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    p->startCamera = {distance, CiCliFoldAngle(std::atan2(d[1], d[0])),
                      CiCliFoldAngle(std::asin(-d[2] / distance)), 0};
    for (u32 i = 0; i < 3; ++i) {
        p->startLookAt[i] = look[i];
        p->lastEye[i] = eye[i];
    }
    p->hasLastEye = true;
    return true;
}

void CiCliPlayerBegin(CiCliPlayer* p) {
    p->flags |= CI_PLAYER_BEGUN;
    for (u32 channel = 0; channel < 5; ++channel) {
        p->savedLevels[channel] = SndGetVolume(channel);
        SndFadeChannel(channel, 0, 1.0f);
    }
    // The result is ignored: after a failed capture startCamera and startLookAt keep what they
    // held and are used below.
    CiCliCaptureCamera(p);
    p->viewAngle = p->startViewAngle = CI_DEFAULT_VIEW_ANGLE;
    p->camera = p->startCamera;
    for (u32 i = 0; i < 3; ++i) p->lookAt[i] = p->startLookAt[i];
}

// Commands run last, when camera, view and look-at already stand at the new time. A track whose
// current key still lies ahead is left alone.
void CiCliPlayerAdvance(CiCliPlayer* p, float dt) {
    p->time += dt;
    if (p->current[CI_CAMERA] && p->current[CI_CAMERA]->time <= p->time) UpdateCamera(p);
    if (p->current[CI_VIEW] && p->current[CI_VIEW]->time <= p->time) UpdateView(p);
    if (p->current[CI_LOOK_AT] && p->current[CI_LOOK_AT]->time <= p->time) UpdateLookAt(p);
    if (!p->commandTrack.empty() && p->commandTrack.begin()->first <= p->time) CiCliRunCommands(p);
}

void CiCliPlayerComputeCamera(CiCliPlayer* p, float* outEye, float* outLookAt, float* outViewAngle, u32* inOutFlags) {
    for (u32 i = 0; i < 3; ++i) outLookAt[i] = p->lookAt[i];
    const CiCliCamera& c = p->camera;
    if (c.distance == 0.0f) {
        LogPrintA(2,
                  "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) lookAtStart=(%g,%g,%g), "
                  "flags=%x",
                  i32(MapGetId()), double(p->time), double(p->lookAt[0]), double(p->lookAt[1]),
                  double(p->lookAt[2]), double(c.yaw), double(c.pitch), i32(c.extra), double(p->startLookAt[0]),
                  double(p->startLookAt[1]), double(p->startLookAt[2]), p->flags);
        // A distance of 0 gives no direction, so the last eye is reused, or the look-at itself
        // before there has been one.
        for (u32 i = 0; i < 3; ++i) outEye[i] = p->hasLastEye ? p->lastEye[i] : p->lookAt[i];
    } else {
        const float cp = std::cos(c.pitch);
        outEye[0] = p->lookAt[0] + c.distance * cp * std::cos(c.yaw);
        outEye[1] = p->lookAt[1] + c.distance * cp * std::sin(c.yaw);
        outEye[2] = p->lookAt[2] - c.distance * std::sin(c.pitch) - p->heightOffset;
        for (u32 i = 0; i < 3; ++i) p->lastEye[i] = outEye[i];
        p->hasLastEye = true;
    }
    const float v = p->viewAngle;
    *outViewAngle = (!(v >= CI_VIEW_ANGLE_MIN) || v > CI_VIEW_ANGLE_OUT_MAX) ? CI_DEFAULT_VIEW_ANGLE : v;
    // The bit is set here but not cleared, so the caller must pass in flags that start without it.
    if (p->flags & CI_PLAYER_LOOK_AT_MOVING) *inOutFlags |= CI_OUT_LOOK_AT_MOVING;
}

// Commands still waiting are dropped without running. Time and heightOffset stay as they are.
void CiCliPlayerStop(CiCliPlayer* p) {
    p->flags |= CI_PLAYER_END_WHEN_IDLE;
    CiCliFreeTracks(p);
    p->camera = p->startCamera;
    p->viewAngle = p->startViewAngle;
    for (u32 i = 0; i < 3; ++i) p->lookAt[i] = p->startLookAt[i];
}

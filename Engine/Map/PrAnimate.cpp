// Per frame: the props near the camera that the map's visibility marks, their animation, and the
// fade of props that stand between the camera and what it looks at.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Map/PrApi.h"

using IProps::Prop;

namespace {

// So that like props side by side do not move in step.
constexpr float RATES[PROPS_RATE_COUNT] = {1.00f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};

// Sorts the props of the queried cells into the two lists: visibility bit 0 for the main view, bit
// 1 for the reflection. A prop can be tagged in several cells, so a stamp new to each call keeps
// it to one entry per list. The lists need separate stamps because one cell may show the prop in
// the main view and another in the reflection.
void Gather(Props* props) {
    MapVisPartition& vis = props->vis;
    const u32 stamp = ++vis.queryCounter;
    for (PartitionCell* cell : vis.partition.result) {
        const u32 bits = cell->visibility;
        for (PartitionTag* tag = cell->tags; tag; tag = tag->cellNext) {
            auto* prop = static_cast<Prop*>(tag->object);
            if ((bits & 1) && prop->node.word0 != stamp) {
                prop->node.word0 = stamp;
                props->main.Push(prop);
            }
            if ((bits & 2) && prop->node.word1 != stamp) {
                prop->node.word1 = stamp;
                props->reflection.Push(prop);
            }
        }
    }
}

// Whether the prop hides the camera's target: a cheap circle test first, then its render models.
bool Blocks(Props* props, const Prop* prop) {
    const float* u = props->unitView;
    const float lengthSq = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    // Written as a negated range so that a NaN length is refused too, along with the zero vector
    // that PropsUpdate leaves.
    if (!(lengthSq >= 0.8f && lengthSq <= 1.2f)) {
        // A camera on its target: no direction to test along, so this frame nothing is blocked.
        if (!props->viewInvalid) {
            // Cleared by PropsUpdate, so however many props are tested there is one log line per
            // update.
            props->viewInvalid = 1;
            LogPrintA(2, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", u[0], u[1], u[2], props->camera[0],
                      props->camera[1], props->camera[2], props->cameraDistance);
        }
        return false;
    }
    // Height is ignored here: the circle lies in the x, y plane, and view is the unscaled offset
    // from camera to target.
    const MathCircle circle{prop->position[0], prop->position[1], prop->file->radius};
    float t1 = 0, t2 = 0;
    if (!MathSegmentCircleIntersect2d(circle, {props->camera[0], props->camera[1]},
                                      {props->view[0], props->view[1]}, &t1, &t2))
        return false;
    const PropsServices* s = PropsGetServices();
    // The run indexes this frame's renderModels, so PropsDraw must have updated the model and
    // stored the run before this is called.
    for (u32 k = 0; k < prop->runCount; ++k) {
        // Set anew for each render model, because the call gets its address and could change it.
        float distance = props->cameraDistance;
        if (s->renderModelIntersectRay(props->renderModels[prop->runStart + k], props->camera, u, &distance))
            return true;
    }
    return false;
}

}  // namespace

void PropsSetFadeEnabled(Props* props, u32 on) {
    ASSERT(props);
    props->fadeOff = on == 0 ? 1 : 0;
}

// Rebuilds the view vectors and both prop lists, which PropsDraw then walks; it has to run before
// the draws of a frame.
void PropsUpdate(Props* props, const float* camera3, const float* target3, float farDistance) {
    ASSERT(props && camera3 && target3);
    float length = 0.0f;
    for (u32 k = 0; k < 3; ++k) {
        props->camera[k] = camera3[k];
        props->view[k] = target3[k] - camera3[k];
        length += props->view[k] * props->view[k];
    }
    props->cameraDistance = std::sqrt(length);
    // A camera on its target has no view direction: the zero vector marks it for the fade.
    const float inverse = props->cameraDistance > 0.0f ? 1.0f / props->cameraDistance : 0.0f;
    for (u32 k = 0; k < 3; ++k) props->unitView[k] = props->view[k] * inverse;
    props->viewInvalid = 0;

    float far = farDistance < PROPS_FAR_LIMIT ? farDistance : PROPS_FAR_LIMIT;
    // A negative distance becomes 0 before the conversion to u32 below, which is undefined for
    // negative values. The radius rounds up to whole cells of 1536 units: 2000 gives 2, and the
    // limit of 21504 gives 14.
    if (!(far > 0.0f)) far = 0.0f;
    props->vis.queryRadius = u32(std::ceil(far / (float(PROPS_CELL_FACTOR) * PARTITION_CELL_UNITS)));

    props->main.Clear();
    props->reflection.Clear();
    if (props->vis.partition.initialized) {
        const PropsServices* s = PropsGetServices();
        PartitionQueryVisible(&props->vis, props->camera, s->visBits(0, PROPS_VIS_LEVEL),
                              s->visBits(1, PROPS_VIS_LEVEL));
        Gather(props);
    }
    // Appended without a look at the stamps, so a global prop must not be in the partition as
    // well, or it would be listed twice.
    props->main.Append(props->globals.Data(), props->globals.Count());
    props->reflection.Append(props->globals.Data(), props->globals.Count());
}

void IProps::UpdateOpacity(Props* props, Prop* prop, float seconds) {
    const PropModelFile* f = prop->file;
    const bool blocked = !props->fadeOff && !(f->flags & PROP_MODEL_FILE_NO_FADE) &&
                         f->upper > PROPS_FADE_MIN_HEIGHT && Blocks(props, prop);
    float o = prop->opacity;
    float& h = prop->fadeTimer;
    if (blocked) {
        if (h != 0.0f) {
            // Clamping to exactly 0 is what lets the test above end the wait.
            h = std::fmax(h - seconds, 0.0f);
        } else {
            o -= PROPS_FADE_OUT_RATE * seconds;
            if (o <= PROPS_FADE_FLOOR) o = PROPS_FADE_FLOOR;
        }
    } else if (h < PROPS_RECOVER_DELAY) {
        h = std::fmin(h + seconds, PROPS_RECOVER_DELAY);
    } else {
        o += PROPS_FADE_IN_RATE * seconds;
        if (o >= 1.0f) {
            o = 1.0f;
            h = PROPS_FADE_DELAY;
        }
    }
    // The model is told only of changes, as a byte: the floor of 0.2 is sent as 51.
    if (o != prop->opacity) {
        prop->opacity = o;
        PropsGetServices()->modelSetOpacity(prop->model, u32(MathRound(o * 255.0f)));
    }
}

void PropsDraw(Props* props, u32 pass, float seconds, u32 frameKey, Array<HandleRecord*>* renderList,
               Array<HandleRecord*>* second) {
    ASSERT(props && renderList);
    const PropsServices* s = PropsGetServices();
    HandleRecord* target = s->postProcTarget(PROPS_POST_TARGET);
    if (target != props->postTarget) {
        props->postTarget = target;
        // Models keep the texture they were given, so a changed target must be set again on each
        // existing model that uses it. Entries of props can be null.
        for (Prop* prop : props->props)
            if (prop && prop->model && (prop->flags & PROP_FLAG_POST_TARGET))
                s->modelSetTexture(prop->model, 5, target);
    }
    if (pass == 0) {
        ++props->drawCounter;
        // Drops the runs of the previous main pass; each prop drawn below gets a new one.
        props->renderModels.Clear();
        // The starting rate shifts with the key and moves on by one per drawn prop: key 10 starts
        // at RATES[3], 1.05, and the next prop gets 1.02.
        u32 rate = frameKey % PROPS_RATE_COUNT;
        for (Prop* prop : props->main) {
            // Models are made on first sight. If that fails the prop is skipped, and creation is
            // tried again at the next draw.
            if (!prop->model) PropCreateModel(props, prop);
            if (!prop->model) continue;
            const u32 start = props->renderModels.Count();
            // A prop already updated under this key, for instance by the other pass, gets a zero
            // step so that its animation does not advance twice.
            const float step = prop->lastKey == frameKey ? 0.0f : seconds * RATES[rate];
            s->modelUpdate(prop->model, &props->renderModels, step, 0);
            prop->runStart = start;
            prop->runCount = props->renderModels.Count() - start;
            prop->lastKey = frameKey;
            prop->lastDraw = props->drawCounter;
            // Must follow the run fields above, which Blocks reads. It takes the full seconds,
            // even where the animation step is 0.
            IProps::UpdateOpacity(props, prop, seconds);
            // Taken only after modelUpdate, since appending can move the array's storage; that is
            // also why props store an index and not a pointer.
            HandleRecord* const* run = props->renderModels.Data() + start;
            renderList->Append(run, prop->runCount);
            if (second && (prop->flags & PROP_FLAG_POST_TARGET)) second->Append(run, prop->runCount);
            rate = (rate + 1) % PROPS_RATE_COUNT;
        }
    } else {
        for (Prop* prop : props->reflection) {
            if (!prop->model) PropCreateModel(props, prop);
            if (!prop->model) continue;
            const float step = prop->lastKey == frameKey ? 0.0f : seconds;
            // Goes straight into the caller's list: the reflection stores no run and leaves
            // opacity to the main pass.
            s->modelUpdate(prop->model, renderList, step, PROPS_REFLECTION_UPDATE);
            prop->lastKey = frameKey;
        }
    }
}

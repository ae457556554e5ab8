// The adapter object's life: the library from the module registry, its engine, the shape and the
// mesh, and the error handler the library reports through.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/Path/PeApi.h"
#include "Os/Platform/Module/PlatModule.h"

namespace {

// The base is the first member, so a pointer to it is also the Handler's address; HandlerDestroy's
// cast depends on that.
struct Handler {
    PeErrorHandler base;
};

void HandlerDestroy(PeErrorHandler* self, u32 flags) {
    if (flags & 1) delete reinterpret_cast<Handler*>(self);
}

u32 HandlerHandle(PeErrorHandler*, const char* type, const char* description, const void*) {
    // Null strings are replaced because %s needs a valid pointer.
    LogPrintA(2, "Path error (%s): %s", type ? type : "", description ? description : "");
    return 0;
}

constexpr PeErrorHandlerOps HANDLER_OPS = {HandlerDestroy, HandlerHandle};

}  // namespace

PeErrorHandler* PeErrorHandlerCreate() {
    Handler* h = new Handler;
    h->base.ops = &HANDLER_OPS;
    return &h->base;
}

PeObject* PeCreate() {
    PeObject* object = new PeObject{};
    object->module = PlatModuleLoad(PE_LIBRARY_NAME);
    if (!object->module) return object;
    object->entry = reinterpret_cast<PeEntryProc>(PlatModuleGetProcOrdinal(object->module, PE_ENTRY_ORDINAL));
    if (!object->entry) {
        PlatModuleFree(object->module);
        // Cleared so that PeDestroy does not free the module a second time.
        object->module = nullptr;
        return object;
    }
    // The handler must exist before the entry call, which receives it.
    object->errorHandler = PeErrorHandlerCreate();
    object->engine = object->entry(object->errorHandler);
    if (object->engine)
        object->shape = object->engine->ops->createShape(object->engine, PE_SHAPE_VERTICES, PE_SHAPE);
    return object;
}

PeObject* PeCreateFromData(const void* data, u32 size) {
    PeObject* object = PeCreate();
    // Without data or an engine there is nothing to load, and the object is returned without a
    // mesh, which is not a failure.
    if (!data || !object->engine) return object;
    // The body goes to the library unread: its format is the library's own.
    object->mesh = object->engine->ops->loadMesh(object->engine, "tok", size, data, nullptr);
    if (!object->mesh) {
        PeDestroy(object);
        return nullptr;
    }
    // Both preparations use the same shape that the walk and path queries pass later.
    object->mesh->ops->prepareCollision(object->mesh, object->shape, nullptr);
    object->mesh->ops->preparePathfinding(object->mesh, object->shape, nullptr);
    return object;
}

void PeDestroy(PeObject* object) {
    if (!object) return;
    // The order matters: the engine's release is code inside the module, so the module goes last,
    // and the handler outlives the engine that was given it. Mesh and shape go with the engine.
    if (object->engine) object->engine->ops->release(object->engine);
    if (object->errorHandler) object->errorHandler->ops->destroy(object->errorHandler, 1);
    if (object->module) PlatModuleFree(object->module);
    delete object;
}

bool PeHasMesh(const PeObject* object) {
    return object && object->mesh;
}

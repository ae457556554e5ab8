// A heap object per frame with plain (non-virtual) handlers picked by a switch over the code: a class
// derives from CtlInstanceBase, hides the handlers it needs and uses CtlInstanceProc<T> as its frame
// procedure. Handlers it does not hide are the empty ones below and cost nothing.
#pragma once
#include <new>
#include <type_traits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrApi.h"

struct CtlInstanceBase {
    u32 frameId;  // first word: the frame the object belongs to

    static void OnClassQuery(FrameClassQuery*) {}
    static void OnRegistered() {}
    static void OnUnregistered() {}
    void OnCreate(uptr) {}
    void OnDestroy() {}
    // After the default procedure has written its size.
    void OnMeasure(FrameMeasure*) {}
    // Codes from 64; the result goes back to the sender.
    u32 OnControl(const FrameMsg*, uptr, uptr) { return 0; }
    // Every other code, before the default procedure.
    void OnMessage(const FrameMsg*, uptr, uptr) {}
};

// The object of the message's frame; a missing or empty instance record is a failed check.
void* CtlInstanceGetData(const FrameMsg* msg);

template <class T>
u32 CtlInstanceProc(const FrameMsg* msg, uptr value, uptr out) {
    static_assert(std::is_base_of_v<CtlInstanceBase, T>);
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            T::OnClassQuery(reinterpret_cast<FrameClassQuery*>(value));
            return 0;
        case FRAME_MSG_PROC_REGISTERED:
            T::OnRegistered();
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            T::OnUnregistered();
            return 0;
        case FRAME_MSG_CREATE: {
            if (*msg->instance) EdErrorAssert("", "CtlInstance", 137);
            void* memory = MemAlloc(sizeof(T), 0, "CtlInstance", 138);
            T* object = ::new (memory) T();
            object->frameId = msg->frameId;
            *msg->instance = reinterpret_cast<uptr>(object);
            object->OnCreate(value);
            return 0;
        }
        case FRAME_MSG_DESTROY: {
            T* object = reinterpret_cast<T*>(*msg->instance);
            if (!object) return 0;
            object->OnDestroy();
            object->~T();
            MemFree(object);
            *msg->instance = 0;
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            if (T* object = reinterpret_cast<T*>(*msg->instance))
                object->OnMeasure(reinterpret_cast<FrameMeasure*>(value));
            return result;
        }
        default:
            break;
    }
    if (!msg->instance) return FrameDefaultProc(msg, value, out);
    if (msg->code >= FRAME_MSG_USER) {
        if (!*msg->instance) EdErrorAssert("", "CtlInstance", 255);
        return reinterpret_cast<T*>(*msg->instance)->OnControl(msg, value, out);
    }
    if (T* object = reinterpret_cast<T*>(*msg->instance)) object->OnMessage(msg, value, out);
    return FrameDefaultProc(msg, value, out);
}

#pragma once
// A control's own object, kept in its frame's instance word from creation to destruction.
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrApi.h"

template <class T>
T* GmFrameObject(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}

template <class T>
T* GmFrameObjectNew(const FrameMsg* msg) {
    ASSERT_MSG(!*msg->instance, "a second object for the frame");
    auto* o = ::new (MEM_ALLOC(sizeof(T), 0)) T{};
    *msg->instance = reinterpret_cast<uptr>(o);
    return o;
}

template <class T>
void GmFrameObjectFree(const FrameMsg* msg) {
    if (T* o = GmFrameObject<T>(msg)) {
        o->~T();
        MemFree(o);
    }
    if (msg->instance) *msg->instance = 0;
}

// The creation frames keep one object each in their instance word.
#pragma once
#include <new>

#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrApi.h"

namespace crframe {

template <class T>
T* Object(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}

template <class T>
T* Make(const FrameMsg* msg, const char* source) {
    T* object = ::new (MemAlloc(sizeof(T), 0, source, __LINE__)) T();
    *msg->instance = reinterpret_cast<uptr>(object);
    return object;
}

template <class T>
void Free(const FrameMsg* msg) {
    T* object = Object<T>(msg);
    if (object) {
        object->~T();
        MemFree(object);
    }
    *msg->instance = 0;
}

}  // namespace crframe

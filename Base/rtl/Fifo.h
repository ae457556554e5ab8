// Growable ring buffers. Entries are 32-bit values by default; other trivially copyable types of the
// same use (pointers) may be queued as well.
#pragma once
#include <cstring>
#include <type_traits>
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Types.h"

inline constexpr u32 FIFO_DEFAULT_STEP = 64;

template <class T = u32>
struct Fifo {
    static_assert(std::is_trivially_copyable_v<T>);
    T* start = nullptr;  // block start
    T* end = nullptr;    // block end
    T* read = nullptr;   // oldest entry
    T* write = nullptr;  // next free place
    u32 count = 0;
    u32 capacity = 0;
    u32 step = 0;  // 0 = unset (64)

    Fifo() = default;
    explicit Fifo(u32 growthStep) : step(growthStep) {}
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;
    ~Fifo() {
        if (start)
            MemFree(start);
    }
};

// The capacity for `required` entries, from the current capacity and the growth step.
inline u32 FifoCalcCapacity(u32 required, u32 capacity, u32 step) {
    const u32 s = step ? step : FIFO_DEFAULT_STEP;
    if (capacity == 0)
        return required;
    const u32 twice = capacity * 2;
    if (required >= (twice > s ? twice : s))
        return required;
    if (required >= 64 || step != 0) {
        u32 n = capacity + s;
        if (n < required)
            n = (required + s - 1) / s * s;
        return n;
    }
    return twice > required ? twice : required;
}

// Sets the block to exactly `newCapacity` entries (at least the count), keeping the order.
template <class T>
void FifoSetCapacity(Fifo<T>* fifo, u32 newCapacity) {
    ASSERT(newCapacity >= fifo->count);
    if (newCapacity == fifo->capacity)
        return;
    ASSERT(u64(newCapacity) * sizeof(T) <= MEM_MAX_SIZE);
    const u32 bytes = newCapacity * u32(sizeof(T));
    const bool wrapped = fifo->count && fifo->read >= fifo->write;
    if (fifo->start && newCapacity > fifo->capacity) {
        if (T* grown = static_cast<T*>(MEM_REALLOC(fifo->start, bytes, MEM_FLAG_IN_PLACE))) {
            // Same block: a wrapped ring moves its upper part to the end of the grown block.
            if (wrapped) {
                const u32 upper = u32(fifo->end - fifo->read);
                T* newRead = grown + newCapacity - upper;
                std::memmove(newRead, fifo->read, upper * sizeof(T));
                fifo->read = newRead;
            }
            fifo->start = grown;
            fifo->end = grown + newCapacity;
            fifo->capacity = newCapacity;
            return;
        }
    }
    T* block = newCapacity ? static_cast<T*>(MEM_ALLOC(bytes, 0)) : nullptr;
    if (fifo->count) {
        if (wrapped) {
            const u32 upper = u32(fifo->end - fifo->read);
            std::memcpy(block, fifo->read, upper * sizeof(T));
            std::memcpy(block + upper, fifo->start, (fifo->count - upper) * sizeof(T));
        } else {
            std::memcpy(block, fifo->read, fifo->count * sizeof(T));
        }
    }
    if (fifo->start)
        MemFree(fifo->start);
    fifo->start = block;
    fifo->end = block + newCapacity;
    fifo->capacity = newCapacity;
    fifo->read = block;
    fifo->write = fifo->count == newCapacity ? block : block + fifo->count;
}

template <class T>
void FifoPush(Fifo<T>* fifo, std::type_identity_t<T> value) {
    if (fifo->count == fifo->capacity)
        FifoSetCapacity(fifo, FifoCalcCapacity(fifo->count + 1, fifo->capacity, fifo->step));
    *fifo->write = value;
    if (++fifo->write == fifo->end)
        fifo->write = fifo->start;
    ++fifo->count;
}

// The oldest entry; an empty FIFO is misuse.
template <class T>
T FifoPeek(const Fifo<T>* fifo) {
    ASSERT(fifo->count != 0);
    return *fifo->read;
}

// The entry `index` places after the oldest.
template <class T>
T FifoPeekAt(const Fifo<T>* fifo, u32 index) {
    ASSERT(index < fifo->count);
    const u32 upper = u32(fifo->end - fifo->read);
    return index < upper ? fifo->read[index] : fifo->start[index - upper];
}

template <class T>
T FifoPop(Fifo<T>* fifo) {
    ASSERT(fifo->count != 0);
    T value = *fifo->read;
    if (++fifo->read == fifo->end)
        fifo->read = fifo->start;
    --fifo->count;
    return value;
}

// Grows the block for `capacity` entries and drops the oldest entries beyond `keep`.
template <class T>
void FifoReserve(Fifo<T>* fifo, u32 capacity, u32 keep) {
    if (capacity > fifo->capacity)
        FifoSetCapacity(fifo, FifoCalcCapacity(capacity, fifo->capacity, fifo->step));
    while (fifo->count > keep) {
        if (++fifo->read == fifo->end)
            fifo->read = fifo->start;
        --fifo->count;
    }
}

template <class T>
u32 FifoCount(const Fifo<T>* fifo) {
    return fifo->count;
}

template <class T>
void FifoClear(Fifo<T>* fifo) {
    fifo->read = fifo->write = fifo->start;
    fifo->count = 0;
}

// Frees the block; the FIFO is empty and usable again.
template <class T>
void FifoDestroy(Fifo<T>* fifo) {
    if (fifo->start)
        MemFree(fifo->start);
    fifo->start = fifo->end = fifo->read = fifo->write = nullptr;
    fifo->count = fifo->capacity = 0;
}

// Growable arrays: element pointer (program heap), capacity, count and growth step; every access is
// checked. Elements are held by value. Plain (trivially copyable) elements are moved byte-wise and
// new ones are left as they are unless zero-filling is asked for; other elements are constructed,
// moved and destroyed one by one. Bit arrays are arrays of u32 words kept trimmed.
#pragma once
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "Base/rtl/EdError.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Types.h"

// The growth rule: the capacity to hold `required` elements, given the current capacity; may double
// *step (stored back) once the array is 16 steps large. A step of 0 grows by doubling.
u32 ArrayCalcCapacity(u32 required, u32 capacity, u32* step);
// Storage for `bytes` bytes: null for 0; else the old block resized in place, or a new block (the
// caller moves the elements and frees the old block when the result differs).
void* ArrayRealloc(void* old, u32 bytes);
// Reallocates the block in *slot to `bytes` (contents kept), or frees it and clears the slot for 0.
void ArrayResizeStorage(void** slot, u32 bytes);

template <class T>
class Array;

// How an element type is built, moved to new storage and destroyed.
template <class T>
struct ArrayElem {
    static constexpr bool PLAIN = std::is_trivially_copyable_v<T>;
    static constexpr bool RELOCATE_BYTES = PLAIN;
    static void Construct(T* p) { ::new (static_cast<void*>(p)) T(); }
    static void Destroy(T* p) { p->~T(); }
    static void Relocate(T* dst, T* src, u32 n) {
        for (u32 i = 0; i < n; ++i) {
            ::new (static_cast<void*>(dst + i)) T(std::move(src[i]));
            src[i].~T();
        }
    }
};

// List heads (hash buckets): new heads are empty; moving to new storage leaves new empty heads with
// the same offsets and unlinks the old heads' nodes, which the owner relinks.
template <>
struct ArrayElem<ListHead> {
    static constexpr bool PLAIN = false;
    static constexpr bool RELOCATE_BYTES = false;
    static void Construct(ListHead* p) { ListConstruct(p); }
    static void Destroy(ListHead* p) { ListDestruct(p); }
    static void Relocate(ListHead* dst, ListHead* src, u32 n) {
        for (u32 i = 0; i < n; ++i) {
            ListConstruct(dst + i, src[i].offset);
            ListUnlinkAll(src + i);
        }
    }
};

// Arrays of arrays: new inner arrays are empty with growth step 64; moving copies their four words.
template <class U>
struct ArrayElem<Array<U>> {
    static constexpr bool PLAIN = false;
    static constexpr bool RELOCATE_BYTES = true;
    static void Construct(Array<U>* p) { ::new (static_cast<void*>(p)) Array<U>(64); }
    static void Destroy(Array<U>* p) { p->~Array<U>(); }
    static void Relocate(Array<U>* dst, Array<U>* src, u32 n) {
        std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(Array<U>) * n);
    }
};

template <class T>
class Array {
    using Elem = ArrayElem<T>;
    // Heads hold their own address in the ring: they are never copied or shifted, only relocated.
    static constexpr bool MOVABLE = !std::is_same_v<T, ListHead>;

public:
    constexpr Array() = default;
    constexpr explicit Array(u32 step) : m_step(step) {}
    Array(const Array& other) : m_step(other.m_step) {
        static_assert(MOVABLE);
        CopyFrom(other);
    }
    Array(Array&& other) noexcept
        : m_data(other.m_data), m_capacity(other.m_capacity), m_count(other.m_count), m_step(other.m_step) {
        other.m_data = nullptr;
        other.m_capacity = other.m_count = 0;
    }
    Array& operator=(const Array& other) {
        if (this != &other) {
            Free();
            m_step = other.m_step;
            CopyFrom(other);
        }
        return *this;
    }
    Array& operator=(Array&& other) noexcept {
        if (this != &other) {
            Free();
            m_data = other.m_data;
            m_capacity = other.m_capacity;
            m_count = other.m_count;
            m_step = other.m_step;
            other.m_data = nullptr;
            other.m_capacity = other.m_count = 0;
        }
        return *this;
    }
    ~Array() { Free(); }

    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    u32 Count() const { return m_count; }
    u32 Capacity() const { return m_capacity; }
    u32 Step() const { return m_step; }
    void SetStep(u32 step) { m_step = step; }
    bool IsEmpty() const { return m_count == 0; }

    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    T& operator[](u32 index) {
        ASSERT(index < m_count);
        return m_data[index];
    }
    const T& operator[](u32 index) const {
        ASSERT(index < m_count);
        return m_data[index];
    }
    T& At(u32 index) { return (*this)[index]; }
    const T& At(u32 index) const { return (*this)[index]; }
    T& Last() {
        ASSERT(m_count != 0);
        return m_data[m_count - 1];
    }
    const T& Last() const {
        ASSERT(m_count != 0);
        return m_data[m_count - 1];
    }

    // Appends one element by the growth rule and returns it.
    T& Push(const T& value) {
        static_assert(MOVABLE);
        if (m_count == m_capacity) [[unlikely]] {
            T copy(value);  // value may live in the storage that is about to move
            Grow(m_count + 1);
            ::new (static_cast<void*>(m_data + m_count)) T(std::move(copy));
        } else {
            ::new (static_cast<void*>(m_data + m_count)) T(value);
        }
        return m_data[m_count++];
    }
    T& Push(T&& value) {
        static_assert(MOVABLE);
        if (m_count == m_capacity) [[unlikely]] {
            T moved(std::move(value));
            Grow(m_count + 1);
            ::new (static_cast<void*>(m_data + m_count)) T(std::move(moved));
        } else {
            ::new (static_cast<void*>(m_data + m_count)) T(std::move(value));
        }
        return m_data[m_count++];
    }
    // Appends one value-initialised (zeroed for plain types) element and returns it.
    T& Add() {
        if (m_count == m_capacity) [[unlikely]]
            Grow(m_count + 1);
        if constexpr (Elem::PLAIN)
            ::new (static_cast<void*>(m_data + m_count)) T();
        else
            Elem::Construct(m_data + m_count);
        return m_data[m_count++];
    }
    void Append(const T* items, u32 n) { Insert(m_count, items, n); }
    // Inserts n items before index (index may equal the count); the tail keeps its order.
    void Insert(u32 index, const T* items, u32 n) {
        static_assert(MOVABLE);
        ASSERT(index <= m_count);
        if (n == 0) return;
        CheckNoOverlap(items, n);
        ASSERT(u64(m_count) + n <= 0xFFFFFFFFu);
        Reserve(m_count + n);
        OpenGap(index, n);
        if constexpr (Elem::PLAIN) {
            std::memcpy(static_cast<void*>(m_data + index), items, sizeof(T) * n);
        } else {
            for (u32 i = 0; i < n; ++i) ::new (static_cast<void*>(m_data + index + i)) T(items[i]);
        }
        m_count += n;
    }
    void Insert(u32 index, const T& value) {
        static_assert(MOVABLE);
        ASSERT(index <= m_count);
        T copy(value);
        Reserve(m_count + 1);
        OpenGap(index, 1);
        ::new (static_cast<void*>(m_data + index)) T(std::move(copy));
        ++m_count;
    }
    // Removes the element at index; the tail moves down and keeps its order.
    void RemoveAt(u32 index) {
        static_assert(MOVABLE);
        ASSERT(index < m_count);
        if constexpr (Elem::PLAIN) {
            std::memmove(static_cast<void*>(m_data + index), m_data + index + 1,
                         sizeof(T) * (m_count - index - 1));
        } else {
            for (u32 i = index; i + 1 < m_count; ++i) m_data[i] = std::move(m_data[i + 1]);
            Elem::Destroy(m_data + m_count - 1);
        }
        --m_count;
    }
    // Removes the element at index by putting the last one in its place.
    void RemoveAtSwap(u32 index) {
        static_assert(MOVABLE);
        ASSERT(index < m_count);
        if (index + 1 != m_count) m_data[index] = std::move(m_data[m_count - 1]);
        DestroyRange(m_count - 1, m_count);
        --m_count;
    }
    void Pop() {
        ASSERT(m_count != 0);
        DestroyRange(m_count - 1, m_count);
        --m_count;
    }
    // Lowers the count to n (n above the count is a failed check); storage is kept.
    void Truncate(u32 n) {
        ASSERT(n <= m_count);
        DestroyRange(n, m_count);
        m_count = n;
    }
    void Clear() { Truncate(0); }
    // Moves n elements from src to dst inside the array; both runs must lie within the count.
    void Move(u32 dst, u32 src, u32 n) {
        static_assert(MOVABLE);
        ASSERT(u64(src) + n <= m_count);
        ASSERT(u64(dst) + n <= m_count);
        if (n == 0 || dst == src) return;
        if constexpr (Elem::PLAIN) {
            std::memmove(static_cast<void*>(m_data + dst), m_data + src, sizeof(T) * n);
        } else if (dst < src) {
            for (u32 i = 0; i < n; ++i) m_data[dst + i] = std::move(m_data[src + i]);
        } else {
            for (u32 i = n; i-- > 0;) m_data[dst + i] = std::move(m_data[src + i]);
        }
    }

    // Capacity at least n by the growth rule.
    void Reserve(u32 n) {
        if (n > m_capacity) SetStorage(ArrayCalcCapacity(n, m_capacity, &m_step));
    }
    // Capacity by the growth rule, then count n; new elements zero-filled when asked (plain types),
    // else left as they are (plain) or default-constructed.
    void SetCount(u32 n, bool zeroFill = false) {
        if (n < m_count) {
            Truncate(n);
            return;
        }
        Reserve(n);
        ConstructRange(m_count, n, zeroFill);
        m_count = n;
    }
    // Sets the capacity exactly, then the count (lowered first, raised last). Capacity 0 frees.
    void Resize(u32 capacity, u32 count, bool zeroFill = false) {
        if (count < m_count) Truncate(count);
        if (capacity != m_capacity) SetStorage(capacity);
        if (count > m_count) {
            ASSERT(count <= m_capacity);
            ConstructRange(m_count, count, zeroFill);
            m_count = count;
        }
    }
    // Releases the storage: pointer null, capacity and count 0; the step stays.
    void Free() {
        DestroyRange(0, m_count);
        MemFree(m_data);
        m_data = nullptr;
        m_capacity = m_count = 0;
    }
    // Free, and the step too.
    void Destroy() {
        Free();
        m_step = 0;
    }

private:
    void Grow(u32 n) {
        ASSERT(n != 0);  // count wrapped
        SetStorage(ArrayCalcCapacity(n, m_capacity, &m_step));
    }
    void SetStorage(u32 capacity) {
        ASSERT(capacity >= m_count);
        const u64 bytes = u64(capacity) * sizeof(T);
        ASSERT(bytes <= MEM_MAX_SIZE);
        T* old = m_data;
        T* p = static_cast<T*>(ArrayRealloc(old, static_cast<u32>(bytes)));
        if (p != old && old) {
            if (p && m_count) {
                const uptr a = reinterpret_cast<uptr>(old), b = reinterpret_cast<uptr>(p);
                const uptr used = uptr(m_count) * sizeof(T);
                ASSERT(a + used <= b || b + used <= a);
                if constexpr (Elem::RELOCATE_BYTES)
                    std::memcpy(static_cast<void*>(p), static_cast<const void*>(old), used);
                else
                    Elem::Relocate(p, old, m_count);
            }
            MemFree(old);
        }
        m_data = p;
        m_capacity = capacity;
    }
    void ConstructRange(u32 from, u32 to, bool zeroFill) {
        if (from >= to) return;
        if constexpr (Elem::PLAIN) {
            if (zeroFill) std::memset(static_cast<void*>(m_data + from), 0, sizeof(T) * (to - from));
        } else {
            for (u32 i = from; i < to; ++i) Elem::Construct(m_data + i);
        }
    }
    void DestroyRange(u32 from, u32 to) {
        if constexpr (!Elem::PLAIN) {
            for (u32 i = to; i-- > from;) Elem::Destroy(m_data + i);  // last to first
        }
    }
    // Moves [index, count) up by n into raw storage that Reserve made.
    void OpenGap(u32 index, u32 n) {
        if (index == m_count) return;
        if constexpr (Elem::PLAIN) {
            std::memmove(static_cast<void*>(m_data + index + n), m_data + index,
                         sizeof(T) * (m_count - index));
        } else {
            for (u32 i = m_count; i-- > index;) {
                ::new (static_cast<void*>(m_data + i + n)) T(std::move(m_data[i]));
                Elem::Destroy(m_data + i);
            }
        }
    }
    void CheckNoOverlap(const T* items, u32 n) const {
        if (!m_data) return;
        const uptr a = reinterpret_cast<uptr>(items), b = reinterpret_cast<uptr>(m_data);
        ASSERT(a + uptr(n) * sizeof(T) <= b || b + uptr(m_capacity) * sizeof(T) <= a);
    }
    void CopyFrom(const Array& other) {
        static_assert(MOVABLE);
        if (other.m_count == 0) return;
        SetStorage(other.m_count);
        if constexpr (Elem::PLAIN) {
            std::memcpy(static_cast<void*>(m_data), other.m_data, sizeof(T) * other.m_count);
        } else {
            for (u32 i = 0; i < other.m_count; ++i) ::new (static_cast<void*>(m_data + i)) T(other.m_data[i]);
        }
        m_count = other.m_count;
    }

    T* m_data = nullptr;
    u32 m_capacity = 0;
    u32 m_count = 0;
    u32 m_step = 0;
};

// Free-function forms under the names callers use.
template <class T>
void ArrayInit(Array<T>* a, u32 step = 128) {
    a->Free();
    a->SetStep(step);
}
template <class T>
void ArrayInitEmpty(Array<T>* a) {
    a->Destroy();
}
template <class T>
void ArrayFree(Array<T>* a) {
    a->Free();
}
template <class T>
void ArrayClear(Array<T>* a) {
    a->Clear();
}
template <class T>
void ArrayDestroy(Array<T>* a) {
    a->Destroy();
}
template <class T>
void ArrayResize(Array<T>* a, u32 capacity, u32 count) {
    a->Resize(capacity, count);
}
template <class T>
void ArrayReserve(Array<T>* a, u32 n) {
    a->Reserve(n);
}
template <class T>
T& ArrayPush(Array<T>* a, const T& value) {
    return a->Push(value);
}
template <class T>
T& ArrayAt(Array<T>* a, u32 index) {
    return (*a)[index];
}

// ---- Bit arrays: bit i is bit (i & 31) of word i / 32; trailing zero words are trimmed ----------
using BitArray = Array<u32>;

// Makes the bit array hold exactly n bytes (little-endian within each word; every bit beyond them
// is clear), then trims.
void BitArraySetBytes(BitArray* bits, const u8* bytes, u32 n);
void BitArrayOr(BitArray* bits, const BitArray& other);
// Index of the first set (clear) bit in the stored words from wordIndex on, with mask applied to
// that first word only (pass ~0u << startBit to skip its lower bits); -1 when there is none.
// Words past the count are not searched: callers know they are zero.
i32 BitArrayFindSet(const BitArray& bits, u32 wordIndex, u32 mask);
i32 BitArrayFindClear(const BitArray& bits, u32 wordIndex, u32 mask);
// Writes value into width bits (1..32) at position, possibly across two words; value must fit.
void BitArraySetField(BitArray* bits, u32 position, u32 width, u32 value);
u32 BitArrayGetField(const BitArray& bits, u32 position, u32 width);
void BitArraySetBit(BitArray* bits, u32 index, bool on);
bool BitArrayGetBit(const BitArray& bits, u32 index);
void BitArrayTrim(BitArray* bits);

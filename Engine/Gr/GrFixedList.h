// A run of elements whose place and length its owner fixes (one storage block for several runs,
// or storage inside the owner); every access is checked.
#pragma once
#include "Base/rtl/EdError.h"
#include "Base/rtl/Types.h"

template <class T>
class GrFixedList {
public:
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    u32 Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    T& operator[](u32 index) {
        ASSERT(index < m_count);
        return m_data[index];
    }
    const T& operator[](u32 index) const {
        ASSERT(index < m_count);
        return m_data[index];
    }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }
    void Place(T* data, u32 count) {
        m_data = data;
        m_count = count;
    }

private:
    T* m_data = nullptr;
    u32 m_count = 0;
};

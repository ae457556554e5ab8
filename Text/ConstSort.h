// Stable pointer indexes over constant tables, so that records with equal keys keep table order
// in every build.
#pragma once
#include <algorithm>

#include "Base/rtl/Types.h"

template <class T, class Key>
void ConstSortIndex(const T* records, u32 count, const T** index, Key key) {
    for (u32 i = 0; i < count; ++i) index[i] = &records[i];
    std::stable_sort(index, index + count, [&](const T* a, const T* b) { return key(*a) < key(*b); });
}

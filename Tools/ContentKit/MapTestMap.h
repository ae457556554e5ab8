// Test maps: an empty default map installed as the calling task's map, and a writer of map images
// (chunk files) for the loader, the converter, the fuzz seeds and the benchmarks.
#pragma once
#include <map>
#include <new>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Riff.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapMission.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MsChunk.h"

// Makes record the calling task's map, with the bounds rect4 when given.
inline MapRecord* MapTestMakeCurrent(MapRecord* record, const float* rect4) {
    if (rect4) {
        record->params.minX = rect4[0];
        record->params.minY = rect4[1];
        record->params.maxX = rect4[2];
        record->params.maxY = rect4[3];
    }
    MapSetCurrent(record);
    return record;
}

// Installs an empty 6144 x 6144 client map as the calling task's map (ending the task destroys it);
// rect4 gives it other bounds.
inline MapRecord* MapTestInstallDefault(const float* rect4 = nullptr) {
    MapPropRegister();
    const float extent[2] = {MAP_DEFAULT_EXTENT, MAP_DEFAULT_EXTENT};
    return MapTestMakeCurrent(MapRecordCreate(MAP_KIND_CLIENT, extent, nullptr), rect4);
}

// A zeroed record over an empty component table as the calling task's map, for tests that put its
// components in place themselves (and take them out again); MapTestRemoveBare undoes it.
inline MapRecord* MapTestInstallBare(const float* rect4) {
    static const MapComponentDesc EMPTY[MAP_COMPONENT_COUNT] = {};
    MapSetComponentTableForTest(EMPTY);
    return MapTestMakeCurrent(new (MEM_ALLOC(sizeof(MapRecord), MEM_FLAG_ZERO)) MapRecord(), rect4);
}
inline void MapTestRemoveBare() {
    MapSetCurrent(nullptr);
    MapSetComponentTableForTest(nullptr);
}

using MapTestBytes = std::vector<u8>;

inline MapTestBytes MapTestHeader(u32 version = MAP_HEADER_VERSION) {
    MapTestBytes b(MAP_HEADER_BYTES);
    LeWrite32(b.data(), MAP_HEADER_MAGIC);
    LeWrite32(b.data() + 4, version);
    return b;
}

// A Map Parameters chunk with the words masked by maskName's mask.
inline MapTestBytes MapTestParams(const float* rect4, u32 flags, const u32* words4 = nullptr,
                                  const char16_t* maskName = MAP_PARAMS_BLOAT_NAME) {
    MapParams p{rect4[0], rect4[1], rect4[2], rect4[3], flags, {}};
    if (words4)
        for (u32 i = 0; i < MAP_PARAM_WORDS; ++i) p.words[i] = words4[i];
    Array<u8> out;
    MapParamsWrite(&p, maskName, &out);
    return MapTestBytes(out.begin(), out.end());
}

inline constexpr float MAP_TEST_RECT[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};

// A Dependencies chunk of the given names.
inline MapTestBytes MapTestDependencies(const std::vector<std::u16string>& names,
                                        u32 signature = MAP_PATH_SIGNATURE) {
    MapTestBytes b(MAP_PATH_HEAD_BYTES);
    LeWrite32(b.data(), signature);
    b[4] = u8(MAP_PATH_VERSION);
    for (const std::u16string& n : names) {
        for (char16_t c : n) {
            b.push_back(u8(c));
            b.push_back(u8(c >> 8));
        }
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

// A map image: chunks by id, written in the order they were set.
class MapTestImage {
public:
    MapTestImage& Set(u32 id, MapTestBytes bytes) {
        for (auto& c : m_chunks)
            if (c.first == id) {
                c.second = std::move(bytes);
                return *this;
            }
        m_chunks.emplace_back(id, std::move(bytes));
        return *this;
    }
    MapTestImage& Data(u32 component, u32 code, MapTestBytes bytes) { return Set(MapChunkId(component, code), bytes); }
    MapTestImage& Deps(u32 component, u32 code, MapTestBytes bytes) {
        return Set(MapChunkIdDependencies(component, code), bytes);
    }
    MapTestBytes Build(u32 type = 3) const {
        HRiff riff = RiffCreate(type);
        for (const auto& c : m_chunks) {
            Array<u8>* out = RiffBeginChunk(riff, c.first);
            out->Append(c.second.data(), u32(c.second.size()));
            RiffEndChunk(riff, c.first);
        }
        Array<u8> file;
        RiffWrite(riff, &file);
        HandleClose(riff);
        return MapTestBytes(file.begin(), file.end());
    }

private:
    std::vector<std::pair<u32, MapTestBytes>> m_chunks;
};

// The smallest client map that loads in the given code: a Header and Map Parameters; every other
// component is built empty.
inline MapTestImage MapTestMinimal(u32 code, const float* rect4 = MAP_TEST_RECT, u32 flags = 3u << 24) {
    MapTestImage image;
    image.Data(MAP_COMPONENT_HEADER, code, MapTestHeader()).Data(MAP_COMPONENT_PARAMS, code, MapTestParams(rect4, flags));
    return image;
}

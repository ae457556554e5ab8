// The composite data file: parsed once into the race table, the id pool and the records.
#include "Engine/AgentView/CpsData.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Text/ConstChar.h"

namespace {

// Counts, then first pool indexes, 440 per race. Indexes are 32-bit so that a pool past 65535
// entries cannot wrap onto another list.
std::vector<u32> g_races;
std::vector<u16> g_pool;
// Left unset when made: the parse writes every word.
struct Record {
    Record() {}  // NOLINT(modernize-use-equals-default): = default would zero the words
    u32 words[CPS_RECORD_WORDS];
};
std::vector<Record> g_records;
u32 g_raceCount = 0;

// Words 2..5 and 7..10 are textures; 1, 6 and 11 geometry.
constexpr bool kTextureWord[11] = {false, true, true, true, true, false, true, true, true, true, false};

// Words that follow a header, by its component mask (the target need not count bits itself).
constexpr auto kWordCount = [] {
    std::array<u8, CPS_HDR_COMPONENT_MASK + 1> counts{};
    for (u32 m = 1; m < counts.size(); ++m) counts[m] = u8(counts[m >> 1] + (m & 1));
    return counts;
}();

u32 RecordCount() {
    return u32(g_records.size());
}

bool IdInRange(u32 id) {
    return id != 0 && id < RecordCount();
}

class Reader {
public:
    Reader(const u8* data, u32 size) : m_data(data), m_left(size) {}
    u32 Left() const { return m_left; }
    bool U8(u32* out) {
        if (m_left < 1) return false;
        *out = *m_data;
        Skip(1);
        return true;
    }
    bool U16(u32* out) {
        if (m_left < 2) return false;
        *out = LeRead16(m_data);
        Skip(2);
        return true;
    }
    const u8* At() const { return m_data; }
    void Skip(u32 n) {
        m_data += n;
        m_left -= n;
    }

private:
    const u8* m_data;
    u32 m_left;
};

bool ParseInto(const u8* data, u32 size) {
    Reader in(data, size);
    u32 races = 0;
    if (!in.U8(&races)) return false;
    g_races.assign(size_t(races) * CPS_RACE_LISTS, 0);
    for (u32 r = 0; r < races; ++r) {
        for (u32 p = 0; p < CPS_PROFESSIONS; ++p) {
            for (u32 l = 0; l < CPS_LISTS; ++l) {
                u32 count = 0;
                if (!in.U16(&count)) return false;
                // Checked before anything is reserved: a count never sizes more than the file holds.
                if (count > in.Left() / 2) return false;
                const u32 slot = r * CPS_RACE_LISTS + p * CPS_LISTS + l;
                g_races[slot] = count;
                g_races[slot + 220] = u32(g_pool.size());
                const u8* ids = in.At();
                for (u32 i = 0; i < count; ++i) g_pool.push_back(LeRead16(ids + i * 2));
                in.Skip(count * 2);
            }
        }
    }
    // Two passes: the first checks that every record is whole and counts them, so that the table
    // is sized once and a cut-off file is refused before anything is written.
    const u8* at = in.At();
    u32 left = in.Left();
    u32 records = 0;
    while (left >= 4) {
        const u32 need = 4 + 4 * u32(kWordCount[LeRead32(at) & CPS_HDR_COMPONENT_MASK]);
        if (need > left) return false;
        at += need;
        left -= need;
        ++records;
    }
    g_records.resize(records);
    at = in.At();
    for (Record& out : g_records) {
        std::memset(out.words, 0, sizeof out.words);
        const u32 header = LeRead32(at);
        at += 4;
        out.words[0] = header;
        for (u32 mask = header & CPS_HDR_COMPONENT_MASK; mask; mask &= mask - 1) {
            out.words[std::countr_zero(mask) + 1] = LeRead32(at);
            at += 4;
        }
    }
    g_raceCount = races;
    return true;
}

u32 ListCount(u32 race, u32 profession, u32 list) {
    return g_races[race * CPS_RACE_LISTS + profession * CPS_LISTS + list];
}

void AddRecordFiles(u32 id, bool low, Array<u32>* manifest) {
    const u32* record = g_records[id].words;
    if (record[0] & CPS_HDR_DEVELOPMENT) return;
    for (u32 w = 1; w < CPS_RECORD_WORDS; ++w) {
        const u32 file = record[w];
        if (!file) continue;
        if (file & 0x80000000u) {
            LogPrintA(2, "Composite %u has an invalid file id 0x%x in component word %u", id, file, w);
            continue;
        }
        manifest->Push(low && kTextureWord[w - 1] ? file + 1 : file);
    }
}

}  // namespace

void CompositeDataClear() {
    std::vector<u32>().swap(g_races);
    std::vector<u16>().swap(g_pool);
    std::vector<Record>().swap(g_records);
    g_raceCount = 0;
}

bool CompositeDataParse(const u8* data, u32 size) {
    // A second load reuses the storage of the first.
    g_races.clear();
    g_pool.clear();
    g_records.clear();
    g_raceCount = 0;
    if (ParseInto(data, size)) return true;
    CompositeDataClear();
    return false;
}

bool CompositeDataLoad(u32 fileId) {
    CompositeDataClear();
    u32 error = 0;
    HFile file = FileOpenId(fileId, FILE_READ, &error);
    if (!file) {
        LogPrintA(2, "Failed to open composite data file");
        return false;
    }
    u32 size = 0;
    const void* data = FileReadData(file, &size);
    if (!data) {
        HandleClose(file);
        LogPrintA(2, "Failed to read composite data file");
        return false;
    }
    const bool parsed = CompositeDataParse(static_cast<const u8*>(data), size);
    FileFreeData(file, data);
    HandleClose(file);
    if (!parsed) {
        // A corrupt copy must be fetched again: the archive is asked about it and told to write
        // through, so that a repaired copy reaches the disk before anything else happens.
        (void)FileIdStreamExists(nullptr, fileId, 0);
        FileSetFlushMode(nullptr, true);
        LogPrintA(2, "Failed to parse composite data file (corrupt)");
    }
    return parsed;
}

void CompositeStartup() {
    CompositeDataLoad(CPS_DATA_FILE);
}

u32 CompositeDataGetRaceCount() {
    return g_raceCount;
}

const u16* CompositeDataGetList(u32 list, u32 race, u32 profession, u32* count) {
    ASSERT(profession < CPS_PROFESSIONS);
    ASSERT(list < CPS_LISTS);
    ASSERT(count);
    *count = 0;
    if (race >= g_raceCount) return nullptr;
    u32 n = ListCount(race, profession, list);
    if (n == 0) {
        const u32 chapter = ConstCharGetProfessionChapter(profession);
        race = chapter ? chapter - 1 : 0;
        if (race >= g_raceCount) race = 0;
        n = ListCount(race, profession, list);
        if (n == 0) return nullptr;
    }
    const u32 first = g_races[race * CPS_RACE_LISTS + 220 + profession * CPS_LISTS + list];
    ASSERT(size_t(first) + n <= g_pool.size());
    *count = n;
    return &g_pool[first];
}

const u32* CompositeDataGetRecord(u32 compositeId) {
    if (!IdInRange(compositeId)) {
        LogPrintA(2, "Composite id %u is none or past the %u records", compositeId, RecordCount());
        return nullptr;
    }
    return g_records[compositeId].words;
}

const u32* CompositeDataGetRecords(u32* count) {
    ASSERT(count);
    *count = RecordCount();
    return g_records.empty() ? nullptr : g_records[0].words;
}

u32 CompositeDataGetType(u32 compositeId) {
    if (!IdInRange(compositeId)) return CPS_TYPE_NONE;
    return CpsRecordType(g_records[compositeId].words[0]);
}

bool CompositeDataIsItem(u32 compositeId) {
    if (!IdInRange(compositeId)) return false;
    return CompositeDataGetType(compositeId) >= CPS_TYPE_FIRST_ITEM;
}

bool CompositeDataMatches(u32 compositeId, u32 profession, u32 type) {
    if (!IdInRange(compositeId)) return false;
    const u32 header = g_records[compositeId].words[0];
    return CpsRecordProfession(header) == profession && CpsRecordType(header) == type;
}

bool CompositeDataIsTextureWord(u32 index) {
    ASSERT(index <= 10);
    return kTextureWord[index];
}

void CompositeDataFileName(u32 fileId, char16_t* buffer, u32 chars) {
    ASSERT(fileId);
    ASSERT(!(fileId & 0x80000000u));
    ASSERT(buffer && chars >= FILE_ID_NAME_CHARS);
    FileIdToName(fileId, buffer);
}

void CompositeAddFilesToManifest(u32 count, const u32* compositeIds, Array<u32>* manifest) {
    if (count) {
        ASSERT(compositeIds);
        ASSERT(manifest);
    }
    for (u32 i = 0; i < count; ++i) {
        const u32 id = compositeIds[i];
        if (!CompositeDataGetRecord(id)) continue;
        if (CompositeDataGetType(id) < CPS_TYPE_FIRST_ITEM)
            LogPrintA(1, "Non-item composite %u requested for manifest", id);
        AddRecordFiles(id, false, manifest);
    }
}

void CompositeAddAllFilesToManifest(Array<u32>* manifest) {
    ASSERT(manifest);
    for (u32 id = 1; id < RecordCount(); ++id) AddRecordFiles(id, true, manifest);
}

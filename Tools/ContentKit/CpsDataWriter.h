// Writes composite data files: race blocks of id lists, then records of a header and the
// component words its mask names. Record 0 (never used) is written first unless asked otherwise.
#pragma once
#include <map>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Types.h"
#include "Engine/AgentView/CpsData.h"

class CpsDataWriter {
public:
    explicit CpsDataWriter(u32 races, bool leadingRecord = true) : m_races(races), m_lists(races * 220) {
        if (leadingRecord) Raw(0, {});
    }
    void List(u32 race, u32 profession, u32 list, std::vector<u16> ids) {
        m_lists[race * 220 + profession * 20 + list] = std::move(ids);
    }
    // A record whose mask is that of the non-zero words given (word number 1..11 -> value);
    // its composite id.
    u32 Record(u32 type, u32 profession, const std::map<u32, u32>& words, u32 flags = 0) {
        u32 header = type << 22 | profession << 18 | flags;
        std::vector<u32> values;
        for (const auto& [word, value] : words) {
            header |= 1u << (word - 1);
            values.push_back(value);
        }
        return Raw(header, values);
    }
    // An item record at that composite id, development records filling the ids before it.
    u32 RecordAt(u32 id, u32 type, u32 profession, const std::map<u32, u32>& words) {
        while (m_records.size() < id) Raw(CPS_FILLER, {});
        return Record(type, profession, words);
    }
    // Parses the file into the composite tables (the caller clears them).
    bool Install() const {
        const std::vector<u8> bytes = Bytes();
        return CompositeDataParse(bytes.data(), u32(bytes.size()));
    }
    // A header and the words that follow it as they are.
    u32 Raw(u32 header, const std::vector<u32>& words) {
        m_records.push_back({header, words});
        return u32(m_records.size() - 1);
    }
    std::vector<u8> Bytes() const {
        std::vector<u8> out;
        out.push_back(u8(m_races));
        for (const std::vector<u16>& list : m_lists) {
            Put16(&out, u16(list.size()));
            for (u16 id : list) Put16(&out, id);
        }
        for (const auto& [header, words] : m_records) {
            Put32(&out, header);
            for (u32 w : words) Put32(&out, w);
        }
        return out;
    }

private:
    static constexpr u32 CPS_FILLER = 0x20000;  // no words, never in a manifest
    static void Put16(std::vector<u8>* out, u16 v) {
        out->resize(out->size() + 2);
        LeWrite16(out->data() + out->size() - 2, v);
    }
    static void Put32(std::vector<u8>* out, u32 v) {
        out->resize(out->size() + 4);
        LeWrite32(out->data() + out->size() - 4, v);
    }
    u32 m_races;
    std::vector<std::vector<u16>> m_lists;
    std::vector<std::pair<u32, std::vector<u32>>> m_records;
};

// The cache: its budget, entries per file and control bits, waiting for bytes, the load gate,
// decoding through the decode thread, and trimming.
#include <gtest/gtest.h>

#include "Base/rtl/File.h"
#include "Base/rtl/Mem.h"
#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/tests/SndTestFixture.h"

namespace {

constexpr u64 MIB = 1024 * 1024;
using sndtest::WaitFor;

TEST(SndCacheBudget, FollowsPhysicalMemory) {
    // The rows stand on both sides of each step: 271 MB still gives 16 MiB and 272 gives 32, 399
    // gives 32 and 400 gives 64. The largest u32 shows that the budget stays at 64 MiB from there
    // on.
    const std::pair<u32, u64> rows[] = {
        {0, 16 * MIB},   {271, 16 * MIB},  {272, 32 * MIB},        {399, 32 * MIB},
        {400, 64 * MIB}, {4096, 64 * MIB}, {0xFFFFFFFF, 64 * MIB},
    };
    for (const auto& [mb, budget] : rows) EXPECT_EQ(SndCacheBudgetFor(mb), budget) << mb << " MB";
}

TEST(SndCacheBudget, TakesThisMachinesFigure) {
    MemStatus status = {};
    MemGetStatus(&status);
    SndCacheSetBudget();
    EXPECT_EQ(SndCacheGetBudget(), SndCacheBudgetFor(status.totalPhysMb));
}

class SndCacheTest : public sndtest::SndPlayFixture {};

// The 3-D flag is part of what tells entries apart, so one file played both ways is held twice.
// The loop flag is not: both sounds are started with it, yet the entries are found without it.
TEST_F(SndCacheTest, OneFileIn2dAnd3dMakesTwoEntries) {
    const std::u16string name = WriteFile("a.mp3", Mono());
    const float at[3] = {1, 0, 0};
    HSound flat = SndPlay(name.c_str(), SND_FLAG_LOOP);
    HSound spatial = SndPlay3d(name.c_str(), SND_FLAG_LOOP, at, 0);
    EXPECT_EQ(SndCacheCountForTest(), 2u);
    CSndCacheImp* a = SndCacheFind(name.c_str(), 0);
    CSndCacheImp* b = SndCacheFind(name.c_str(), SND_FLAG_3D);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // Names compare without case.
    std::u16string upper = name;
    // The last five characters are the whole file name "a.mp3", so only its case changes and the
    // folder before it stays as written.
    upper.replace(upper.size() - 5, 5, u"A.MP3");
    EXPECT_EQ(SndCacheFind(upper.c_str(), SND_FLAG_LOOP), a);
    HandleClose(flat);
    HandleClose(spatial);
}

// A unique sound is refused at the moment it is started, not queued: its handle exists but does
// not play, and it is not counted as a sound. What decides is whether the entry has sounds, not
// whether the entry exists, as the third call shows.
TEST_F(SndCacheTest, AUniqueSoundWhileOneOfItsFilePlaysMakesNothing) {
    const std::u16string name = WriteFile("a.mp3", Mono());
    HSound first = SndPlay(name.c_str(), SND_FLAG_LOOP);
    ASSERT_TRUE(Loaded(name));
    HSound second = SndPlay(name.c_str(), SND_FLAG_UNIQUE);
    EXPECT_FALSE(SndIsPlaying(second));
    EXPECT_TRUE(SndIsPlaying(first));
    EXPECT_EQ(SndSoundsCount(), 1u);
    EXPECT_EQ(SndCacheCountForTest(), 1u);
    HandleClose(first);
    HandleClose(second);
    // Without sounds on the entry it plays.
    HSound third = SndPlay(name.c_str(), SND_FLAG_UNIQUE);
    EXPECT_TRUE(SndIsPlaying(third));
    HandleClose(third);
}

TEST_F(SndCacheTest, SoundsWaitUntilTheFilesBytesArrive) {
    // The file exists but is empty, which the cache must treat as bytes still to come and not as a
    // failure.
    const std::u16string name = WriteFile("late.mp3", {});
    HSound sound = SndPlay(name.c_str(), SND_FLAG_LOOP);
    for (int i = 0; i < 5; ++i) Update(50);
    EXPECT_TRUE(SndIsPlaying(sound));
    // The sound reports itself as playing although the device has not been asked to play anything:
    // a waiting sound counts as playing.
    EXPECT_EQ(m_device.Count("PlaySound"), 0u);
    CSndCacheImp* entry = SndCacheFind(name.c_str(), 0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->m_valid, 1u);
    // The bytes arrive through the same file, as a download completes it.
    HFile writer = FileOpen(name.c_str(), FILE_READ | FILE_WRITE | FILE_RESIZE, nullptr);
    ASSERT_TRUE(writer);
    const std::vector<u8> bytes = Mono();
    FileWrite(writer, bytes.data(), static_cast<u32>(bytes.size()));
    HandleClose(writer);
    // Reading and decoding take an unknown number of frames and partly run on another thread, so
    // the test keeps updating until the device sees the play call instead of counting frames.
    ASSERT_TRUE(WaitFor([&] {
        Update(10);
        return m_device.Count("PlaySound") == 1;
    }));
    EXPECT_TRUE(entry->m_master);
    HandleClose(sound);
}

// Each row starts one sound under a given channel volume and decoder load. A silent channel or a
// full decoder is each enough to refuse a plain sound, while looping and music sounds load even
// when both hold at once.
TEST_F(SndCacheTest, TheLoadGateKeepsQuietSoundsFromABusyDecoder) {
    const std::vector<u8> data = Mono();
    struct Row {
        const char* file;
        float channelVolume;
        bool busy;  // as many decode tasks alive as the quality allows
        u32 flags;
        bool loads;
    } rows[] = {
        {"quiet.mp3", 0.0f, false, 0, false},
        {"busy.mp3", 1.0f, true, 0, false},
        {"loop.mp3", 0.0f, true, SND_FLAG_LOOP, true},
        {"music.mp3", 0.0f, true, SND_CHANNEL_MUSIC, true},
        {"free.mp3", 1.0f, false, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const std::u16string name = WriteFile(r.file, data);
        // Tasks the test makes itself bring the count up to the limit, so the gate finds the
        // decoder full without any real sound loading. They must stay open until the gate has
        // decided.
        std::vector<HDecodeTask> held;
        if (r.busy)
            while (SndThreadGetTaskCount() < SndGetDecodeTaskLimit())
                held.push_back(SndDecodeTaskCreate(nullptr, data.data(), static_cast<u32>(data.size()), 0, nullptr));
        SndSetVolume(r.flags & SND_FLAG_CHANNEL_MASK, r.channelVolume);
        HSound sound = SndPlay(name.c_str(), r.flags);
        // Until the bytes are read the gate is not asked; the file is let go once it has been.
        CSndCacheImp* entry = nullptr;
        // An entry drops its file once the gate has answered, whichever way, so a null file is the
        // sign that the decision has been made.
        ASSERT_TRUE(WaitFor([&] {
            Update(10);
            entry = SndCacheFind(name.c_str(), r.flags);
            return entry && !entry->m_file;
        }));
        for (HDecodeTask t : held) HandleClose(t);
        // With the held tasks closed, a count of zero means that the entry's own decode task, if
        // it got one, is finished too. Before that, a missing master could just mean that decoding
        // is still under way.
        ASSERT_TRUE(WaitFor([&] {
            Update(10);
            return SndThreadGetTaskCount() == 0;
        }));
        EXPECT_EQ(entry->m_master != nullptr, r.loads);
        EXPECT_EQ(SndIsPlaying(sound), r.loads);
        if (!r.loads) {
            // Refused, the file is let go: the entry is unavailable from its next processing on,
            // even for a sound that the gate would let through.
            SndSetVolume(r.flags & SND_FLAG_CHANNEL_MASK, 1.0f);
            HSound again = SndPlay(name.c_str(), r.flags);
            EXPECT_FALSE(SndIsPlaying(again));
            EXPECT_FALSE(entry->m_valid);
            HandleClose(again);
        }
        HandleClose(sound);
        // Several rows share a channel, so the volume goes back to full here; otherwise a silent
        // row would decide the result of the next one.
        SndSetVolume(r.flags & SND_FLAG_CHANNEL_MASK, 1.0f);
    }
}

// The gate is asked once for each entry, with the flags of the sound that created it. The order of
// the two play calls therefore matters: the quiet one comes first, and the looping one that joins
// its entry is refused along with it.
TEST_F(SndCacheTest, TheLoadGateReadsTheFlagsOfTheSoundThatMadeTheEntry) {
    // Starting with an empty file holds the gate back until both sounds are waiting on the entry.
    const std::u16string name = WriteFile("gate.mp3", {});
    SndSetVolume(0, 0.0f);
    HSound quiet = SndPlay(name.c_str(), 0);
    HSound loop = SndPlay(name.c_str(), SND_FLAG_LOOP);  // would pass the gate by itself
    HFile writer = FileOpen(name.c_str(), FILE_READ | FILE_WRITE | FILE_RESIZE, nullptr);
    ASSERT_TRUE(writer);
    const std::vector<u8> bytes = Mono();
    FileWrite(writer, bytes.data(), static_cast<u32>(bytes.size()));
    HandleClose(writer);
    CSndCacheImp* entry = SndCacheFind(name.c_str(), 0);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(WaitFor([&] {
        Update(10);
        return !entry->m_file;
    }));
    EXPECT_FALSE(entry->m_master);
    EXPECT_FALSE(SndIsPlaying(quiet));
    EXPECT_FALSE(SndIsPlaying(loop));
    HandleClose(quiet);
    HandleClose(loop);
}

TEST_F(SndCacheTest, AMissingFileLogsItsNameOrItsIdName) {
    char16_t idName[FILE_ID_NAME_CHARS];
    FileIdToName(175192, idName);
    HSound byId = SndPlay(idName, 0);
    EXPECT_FALSE(SndIsPlaying(byId));
    // 175192 is 0x2AC58, and the log shows it padded to six hex digits instead of the raw id name.
    EXPECT_TRUE(Heard(2, u"Sound '0x02ac58' not found"));
    const std::u16string path = u"/nowhere/at/all.mp3";
    HSound byPath = SndPlay(path.c_str(), 0);
    EXPECT_FALSE(SndIsPlaying(byPath));
    EXPECT_TRUE(Heard(2, u"Sound '" + path + u"' not found"));
    // A failed play still returns a handle that has to be closed, but leaves no sound behind.
    EXPECT_EQ(SndSoundsCount(), 0u);
    HandleClose(byId);
    HandleClose(byPath);
}

TEST_F(SndCacheTest, ANameLongerThanTheEntryHoldsIsRefused) {
    // The entry's name buffer includes the terminator, so the longest name that fits is one
    // character shorter than the constant.
    const std::u16string longest(SND_CACHE_NAME_CHARS - 1, u'a');
    const std::u16string tooLong(SND_CACHE_NAME_CHARS, u'a');
    HSound kept = SndPlay(longest.c_str(), 0);
    EXPECT_EQ(SndCacheCountForTest(), 1u);  // not found, but its entry exists
    HSound refused = SndPlay(tooLong.c_str(), 0);
    // The count stays at one because the long name is turned away before an entry is made. Cutting
    // it short instead would let two different long names share an entry.
    EXPECT_EQ(SndCacheCountForTest(), 1u);
    EXPECT_TRUE(Heard(2, u"Sound '" + tooLong + u"' not found"));
    HandleClose(kept);
    HandleClose(refused);
}

TEST_F(SndCacheTest, CorruptDataGivesNoMasterAndAnUnavailableEntry) {
    // An MPEG frame header begins with the byte 0xFF, so 3000 bytes of 0x5A contain no frame at
    // all.
    const std::u16string name = WriteFile("junk.mp3", std::vector<u8>(3000, 0x5A));
    HSound sound = SndPlay(name.c_str(), SND_FLAG_LOOP);
    // The entry is still found after a failed load. It stays in the cache marked as not valid, and
    // its waiting sound is ended.
    CSndCacheImp* entry = Loaded(name);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->m_master);
    EXPECT_FALSE(entry->m_valid);
    EXPECT_FALSE(SndIsPlaying(sound));
    HandleClose(sound);
}

TEST_F(SndCacheTest, TheDecodeThreadFillsTheMasterAndSoundsShareIt) {
    const std::vector<u8> data = Mono(12);
    const std::u16string name = WriteFile("shared.mp3", data);
    HSound first = SndPlay(name.c_str(), 0);
    CSndCacheImp* entry = Loaded(name);
    ASSERT_TRUE(entry && entry->m_master);
    SndWaveFormat format{};
    // The same bytes decoded in one go, without the thread, give the reference that the master
    // must match byte for byte.
    const std::vector<u8> decoded = SndDecodeWholeForTest(data.data(), static_cast<u32>(data.size()), &format);
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(m_device.BufferData(entry->m_master), decoded);
    EXPECT_EQ(entry->m_format.samplesPerSec, format.samplesPerSec);
    EXPECT_EQ(SndCacheGetBytesInUse(), decoded.size());
    // The master is created once, and each sound plays a duplicate of it. A second sound therefore
    // adds a DuplicateSound and a PlaySound but no CreateSound and no new entry.
    EXPECT_EQ(m_device.Count("CreateSound"), 1u);
    HSound second = SndPlay(name.c_str(), 0);
    EXPECT_EQ(SndCacheCountForTest(), 1u);
    EXPECT_EQ(m_device.Count("CreateSound"), 1u);
    EXPECT_EQ(m_device.Count("DuplicateSound"), 2u);
    EXPECT_EQ(m_device.Count("PlaySound"), 2u);
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 2u);
    const u32 refs = m_device.Count("AddRefSound");
    SndStopAll(500);
    EXPECT_EQ(m_device.Count("AddRefSound"), refs + 2);  // each voice to its fade task
    // The sounds are gone at once although the fade lasts 500 ms. The fade tasks keep the device
    // buffers alive through the references they took.
    EXPECT_EQ(SndSoundsCount(), 0u);
    EXPECT_FALSE(SndIsPlaying(first));
    EXPECT_FALSE(SndIsPlaying(second));
    HandleClose(first);
    HandleClose(second);
}

TEST_F(SndCacheTest, AFilteredSoundsLevelFollowsItsFilterWithTheStepAsLag) {
    const std::u16string name = WriteFile("level.mp3", Mono());
    HSound sound = SndPlay(name.c_str(), SND_FLAG_LOOP | SND_FLAG_FILTERED);
    CSndCacheImp* entry = Loaded(name);
    ASSERT_TRUE(entry && entry->m_filter);
    Update(30);
    // The lag is the step passed to the update, 30 ms here, and the sound's level is read straight
    // from the entry's filter.
    EXPECT_EQ(entry->m_filter->m_lag.load(), 30u);
    EXPECT_EQ(SndGetSoundLevel(sound), entry->m_filter->GetLevel());
    HandleClose(sound);
}

TEST_F(SndCacheTest, AFailedCopyGivesUpTheMasterAndItsBytes) {
    const std::u16string name = WriteFile("copy.mp3", Mono());
    HSound first = SndPlay(name.c_str(), SND_FLAG_LOOP);
    CSndCacheImp* entry = Loaded(name);
    ASSERT_TRUE(entry && entry->m_master);
    // The entry keeps its master with no sound on it, so the next play goes straight to the copy
    // that is made to fail.
    HandleClose(first);
    m_device.failDuplicate = true;
    HSound second = SndPlay(name.c_str(), SND_FLAG_LOOP);
    EXPECT_FALSE(SndIsPlaying(second));
    EXPECT_FALSE(entry->m_master);
    EXPECT_FALSE(entry->m_valid);
    EXPECT_EQ(SndCacheGetBytesInUse(), 0u);
    Update(200);  // the finished decode task lets go of its own reference when reaped
    EXPECT_EQ(m_device.LiveBuffers(), 0u);
    m_device.failDuplicate = false;
    // Copies work again by now, but the entry was marked as not valid by the failure and stays so,
    // which means that the third sound is refused as well.
    HSound third = SndPlay(name.c_str(), SND_FLAG_LOOP);
    EXPECT_FALSE(SndIsPlaying(third));
    HandleClose(second);
    HandleClose(third);
}

TEST_F(SndCacheTest, ALargeFileStreamsAndCountsItsBufferWhileItPlays) {
    const std::vector<u8> data = Mono(SND_STREAM_THRESHOLD / 400);
    // The size of the test data is only estimated by the division, so this makes sure the file
    // really lies above the threshold before the streaming results are judged.
    ASSERT_GT(data.size(), SND_STREAM_THRESHOLD);
    const std::u16string name = WriteFile("long.mp3", data);
    HSound sound = SndPlay(name.c_str(), 0);
    CSndCacheImp* entry = Loaded(name);
    ASSERT_TRUE(entry);
    // The sound was started without flags. The streamed flag comes from the size of the file, and
    // such an entry has no shared master.
    EXPECT_TRUE(entry->m_flags & SND_FLAG_STREAMED);
    EXPECT_FALSE(entry->m_master);
    ASSERT_TRUE(WaitFor([&] {
        Update(10);
        return m_device.Count("PlaySound") == 1;
    }));
    EXPECT_EQ(SndGetStat(SND_STAT_STREAMS), 1u);
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 0u);
    EXPECT_GT(SndCacheGetBytesInUse(), 0u);
    // A stream's buffer counts towards the cache only while it plays: the bytes in use equal the
    // entry's decoded size here and drop to zero on stop.
    EXPECT_EQ(SndCacheGetBytesInUse(), entry->m_decoded);
    SndStop(sound, 0);
    EXPECT_EQ(SndGetStat(SND_STAT_STREAMS), 0u);
    EXPECT_EQ(SndCacheGetBytesInUse(), 0u);
    HandleClose(sound);
}

TEST_F(SndCacheTest, TrimmingDropsIdleEntriesOldestFirstAndNeverOneWithSounds) {
    const std::vector<u8> data = Mono();
    std::u16string names[3];
    HSound sounds[3];
    for (int i = 0; i < 3; ++i) {
        names[i] = WriteFile("trim" + std::to_string(i) + ".mp3", data);
        sounds[i] = SndPlay(names[i].c_str(), SND_FLAG_LOOP);
        ASSERT_TRUE(Loaded(names[i]));
    }
    // The three files hold the same data, so a third of the total is the cost of one entry, and
    // the budgets below can be set to exact multiples of it.
    const u64 each = SndCacheGetBytesInUse() / 3;
    ASSERT_GT(each, 0u);
    // The second goes idle before the first; the third keeps its sound.
    HandleClose(sounds[1]);
    HandleClose(sounds[0]);
    // Three entries are in use against a budget of two and one byte. Dropping the entry that has
    // been idle longest leaves two, which is under the budget, so trimming stops there.
    SndCacheSetBudgetForTest(2 * each + 1);
    Update(10);
    EXPECT_FALSE(SndCacheFind(names[1].c_str(), 0));
    EXPECT_TRUE(SndCacheFind(names[0].c_str(), 0));
    SndCacheSetBudgetForTest(2 * each);  // at the budget counts as over
    Update(10);
    EXPECT_FALSE(SndCacheFind(names[0].c_str(), 0));
    // Even a budget of zero does not take the third entry, since its sound still needs the master.
    SndCacheSetBudgetForTest(0);
    Update(10);
    EXPECT_TRUE(SndCacheFind(names[2].c_str(), 0));
    EXPECT_EQ(SndCacheGetBytesInUse(), each);
    HandleClose(sounds[2]);
}

}  // namespace

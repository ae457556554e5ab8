// The explored-area stream and bitmap, markers, compass signals, the view point, file requests and
// world sounds, from the local peer's messages.
#include "Base/rtl/File.h"
#include "Client/Char/tests/CharCliTextRecorder.h"

namespace charcli_explore_test {

using chartext::Seen;

class CharExploreTest : public chartext::TextPeerTest {
protected:
    // 139 then the stream bytes through 138, four to a word.
    void Stream(u32 width, u32 height, const std::vector<u8>& bytes) {
        // 139 gives the bitmap's size and the exact byte count to expect. With no bytes the loop
        // below doesn't run and no 138 is sent, which is right, since a finished stream refuses
        // further data.
        Deliver({139, width, height, bytes.size()});
        for (size_t at = 0; at < bytes.size(); at += 256) {
            // Zero-filled, so the padding bytes in the last word of a short chunk are defined.
            std::vector<u32> words(64, 0);
            const size_t n = std::min<size_t>(256, bytes.size() - at);
            std::memcpy(words.data(), bytes.data() + at, n);
            // The count is in words, rounded up: a final chunk of 90 bytes goes out as (90 + 3) /
            // 4 = 23 words. The byte count from 139 tells the receiver where the data really ends.
            DeliverSlots({138, (n + 3) / 4, uptr(words.data())});
        }
    }
    std::vector<u32> Bits() {
        std::vector<u32> out;
        InTask([&] {
            const CharCliExploredBits b = CharCliGetExploredBits();
            // One bit per cell, 32 cells to a word, so a 32 by 16 bitmap gives 16 words. With a
            // width of 32 each word is one row, which the index checks below rely on.
            out.assign(b.words, b.words + b.width * b.height / 32);
        });
        return out;
    }
    // A band of the stream: its u16 length, then its bytes.
    static std::vector<u8> Band(std::vector<u8> data) {
        // The length is little-endian and doesn't count its own two bytes: the data 05 1A is sent
        // as 02 00 05 1A.
        std::vector<u8> out{u8(data.size()), u8(data.size() >> 8)};
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

// Runs alternate between clear and set, starting with clear. The first run's byte is its length as
// it stands, while later runs are one longer than their byte, so 1A means 27 cells. A byte of FF
// continues the run into the next byte: FF 01 is 255 + 1 = 256. Cells fill a word from the lowest
// bit, and a word is stored only once all 32 are known, so 5 clear and 3 set leave it at 0.
TEST_F(CharExploreTest, BandsDecodeIntoAlternatingRuns) {
    struct Case {
        std::vector<u8> band;
        u32 word, expected;
    } cases[] = {
        {{0x05, 0x1A}, 0, 0xFFFFFFE0},         // 5 clear, 27 set
        {{0x05, 0x02}, 0, 0},                  // the word never completes
        {{0xFF, 0x01, 0x1F}, 7, 0},            // 256 clear ...
        {{0xFF, 0x01, 0x1F}, 8, 0xFFFFFFFF},   // ... then 32 set
        {{0x00, 0x1F, 0x1F}, 1, 0},            // an empty first run, 32 set, 32 clear
        {{0x00, 0x1F, 0x1F}, 0, 0xFFFFFFFF},
    };
    for (const Case& k : cases) {
        // Each 139 starts a fresh bitmap, so no case sees the bits of the one before.
        Stream(32, 16, Band(k.band));
        const std::vector<u32> bits = Bits();
        ASSERT_EQ(16u, bits.size());
        EXPECT_EQ(k.expected, bits[k.word]) << int(k.band[0]) << " " << int(k.band[1]);
    }
}

TEST_F(CharExploreTest, WritingStopsAtTheBandsEndAndTheNextBandFollowsItsData) {
    // Band 0 would run past its 16 words; band 1 starts after band 0's data; band 2 never comes.
    std::vector<u8> stream = Band({0x00, 0xFF, 0xFF, 0xFF});
    // 32 clear, then 32 set. A band covers 16 rows, so at this width band 1 begins at word 16:
    // word 16 stays clear and word 17 is full. The decoder must find these bytes by band 0's
    // length, not by where its writing stopped.
    const std::vector<u8> second = Band({0x20, 0x1F});
    stream.insert(stream.end(), second.begin(), second.end());
    stream.push_back(0x07);  // a lone byte: no band length
    Stream(32, 48, stream);
    const std::vector<u32> bits = Bits();
    ASSERT_EQ(48u, bits.size());
    for (u32 w = 0; w < 16; ++w) EXPECT_EQ(0xFFFFFFFFu, bits[w]) << w;
    EXPECT_EQ(0u, bits[16]);
    EXPECT_EQ(0xFFFFFFFFu, bits[17]);
    for (u32 w = 18; w < 48; ++w) EXPECT_EQ(0u, bits[w]) << w;
}

TEST_F(CharExploreTest, AStreamOverSeveralMessagesAndAnEmptyStream) {
    // With its length the band is 602 bytes, sent as chunks of 256, 256 and 90, so decoding has to
    // wait for the third message. Only word 0 is checked, as the zeros after 05 1A are further
    // short runs.
    std::vector<u8> data(600, 0);
    data[0] = 0x05;
    data[1] = 0x1A;
    Stream(32, 16, Band(data));
    EXPECT_EQ(0xFFFFFFE0u, Bits().at(0));
    // The collected bytes are released once the stream is complete, not just emptied.
    EXPECT_EQ(0u, Read<u32>([this] { return Ctx()->m_exploreStream.data.Capacity(); }));
    // A stream of no bytes is complete at once and leaves a clear bitmap of 64 * 32 / 32 = 64
    // words.
    Deliver({139, 64, 32, 0});
    EXPECT_EQ(std::vector<u32>(64, 0), Bits());
}

TEST_F(CharExploreTest, MarkingSetsTheNeighbourCellsInsideTheBitmap) {
    Deliver({140, 0, 0});  // no bitmap yet: nothing
    EXPECT_TRUE(SeenOf(UI_MSG_EXPLORED_CHANGED).empty());
    Deliver({139, 32, 16, 0});
    Deliver({140, 0, 0});
    std::vector<u32> bits = Bits();
    // Marking a cell sets it and its neighbours, clipped at the edges. At the corner (0, 0) that
    // leaves columns 0 and 1 of rows 0 and 1, so 0x3 in the first two words.
    EXPECT_EQ(0x3u, bits[0]);
    EXPECT_EQ(0x3u, bits[1]);
    EXPECT_EQ(0u, bits[2]);
    Deliver({140, 31, 15});
    bits = Bits();
    // The opposite corner: columns 30 and 31 of rows 14 and 15. Nothing may wrap round to the next
    // row or past the last word.
    EXPECT_EQ(0xC0000000u, bits[14]);
    EXPECT_EQ(0xC0000000u, bits[15]);
    EXPECT_EQ(0u, bits[13]);
    EXPECT_EQ(2u, SeenOf(UI_MSG_EXPLORED_CHANGED).size());
}

TEST_F(CharExploreTest, MarkersChangeOnlyEntriesInUse) {
    // Storing id 7 makes the table long enough to index 7, so entry 5 exists but has an id of 0,
    // which is the mark of an unused entry.
    Deliver({141, 7, charpeer::Bits(1.5f), charpeer::Bits(-2.0f), 3, 4, 5, 6, uptr(u"m")});
    Deliver({143, 5});   // a zeroed entry
    Deliver({143, 99});  // beyond the table
    // 144 replaces a and 145 replaces c; b keeps the 5 it was added with.
    Deliver({144, 7, 9});
    Deliver({145, 7, 10});
    CharCliMarker m;
    InTask([&] {
        const CharCliMarker& e = Ctx()->m_markers[7];
        m.id = e.id, m.x = e.x, m.y = e.y, m.plane = e.plane, m.a = e.a, m.b = e.b, m.c = e.c;
        m.text.Set(e.text.Get());
    });
    EXPECT_EQ(7u, m.id);
    EXPECT_EQ(1.5f, m.x);
    EXPECT_EQ(-2.0f, m.y);
    EXPECT_EQ((std::vector<u32>{3, 9, 5, 10}), (std::vector<u32>{m.plane, m.a, m.b, m.c}));
    EXPECT_EQ(std::u16string(u"m"), m.text.Get());
    Deliver({143, 7});
    // The entry was just cleared, so this must neither revive it nor announce anything.
    Deliver({144, 7, 1});
    EXPECT_EQ(0u, Read<u32>([this] { return Ctx()->m_markers[7].id; }));
    std::vector<u32> changed;
    for (const Seen& s : SeenOf(UI_MSG_MARKER_CHANGED)) changed.push_back(s.words.at(0));
    // The four notices are the add, the two changes and the removal. The messages for 5 and 99 and
    // the late change to 7 give none.
    EXPECT_EQ((std::vector<u32>{7, 7, 7, 7}), changed);
}

TEST_F(CharExploreTest, CompassPointsUnpackSigned) {
    // Each word packs two signed 16-bit values, x in the low half: 0xFFFF0001 is (1, -1) and
    // 0x80007FFF is (32767, -32768). They must be sign-extended when widened.
    std::vector<u32> points{0xFFFF0001, 0x80007FFF};
    DeliverSlots({146, 3, 4, points.size(), uptr(points.data())});
    EXPECT_EQ((std::vector<u32>{3, 4, 2, 1, u32(-1), 32767, u32(-32768)}), One(UI_MSG_COMPASS_DRAWING).words);
    Deliver({147, 0x0002FFFE, 8});
    EXPECT_EQ((std::vector<u32>{u32(-2), 2, 8}), One(UI_MSG_COMPASS_PING).words);
}

TEST_F(CharExploreTest, TheViewPointIsKeptAndBroadcast) {
    Deliver({103, charpeer::Bits(4.0f), charpeer::Bits(5.0f), 6});
    EXPECT_EQ((std::vector<u32>{charpeer::Bits(4.0f), charpeer::Bits(5.0f), 6, 0}), One(UI_MSG_VIEW_POINT).words);
    EXPECT_EQ(5.0f, Read<f32>([this] { return Ctx()->m_viewPoint.y; }));
}

TEST_F(CharExploreTest, AFileIsRequestedOnceUrgentlyWithoutDependencies) {
    Deliver({106, 0x1234});
    Deliver({106, 0x99});
    // The repeat is recognised from the list of requested files, so only two downloads start. The
    // list is kept in id order, with 0x99 before 0x1234 although it came later.
    Deliver({106, 0x1234});
    ASSERT_EQ(2u, fakes.downloads.size());
    EXPECT_EQ(std::vector<u32>{0x1234}, fakes.downloads[0].first);
    EXPECT_EQ(0x14u, fakes.downloads[0].second);
    EXPECT_EQ((std::vector<u32>{0x99, 0x1234}),
              Read<std::vector<u32>>([this] {
                  return std::vector<u32>(Ctx()->m_requestedFiles.begin(), Ctx()->m_requestedFiles.end());
              }));
}

TEST_F(CharExploreTest, AWorldSoundPlaysAtTheGroundAndStopsAtTheReset) {
    fakes.altitude = 12.5f;
    Deliver({169, charpeer::Bits(3.0f), charpeer::Bits(4.0f), 2, 0x4321});
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdToName(0x4321, name);
    ASSERT_EQ(1u, fakes.sounds3d.size());
    const CharFakes::Sound3d& s = fakes.sounds3d[0];
    EXPECT_EQ(std::u16string(name), s.name);
    EXPECT_EQ(1u, s.flags);
    EXPECT_EQ((std::vector<f32>{3.0f, 4.0f, 12.5f}), (std::vector<f32>{s.x, s.y, s.z}));
    // The height isn't in the message: it is asked for at the sound's point and plane, and the
    // answer becomes z.
    EXPECT_EQ((std::vector<std::vector<f32>>{{3.0f, 4.0f, 2.0f}}), fakes.altitudePoints);
    InTask([] { CharCliOnGameDisconnect(); });
    // The same handle has to be both stopped and closed at the disconnect.
    EXPECT_EQ(std::vector<uptr>{100}, fakes.stopped);
    EXPECT_EQ(std::vector<uptr>{100}, fakes.closed);
}

// The messages in before must be accepted and set the scene; refused is the one that must break
// the connection.
struct RefusedCase {
    std::vector<uptr> before;
    std::vector<uptr> refused;
};

class CharExploreRefusalTest : public CharExploreTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(CharExploreRefusalTest, IsRefusedWithNothingApplied) {
    if (!GetParam().before.empty()) DeliverSlots(GetParam().before);
    // Taken after the setup message, so the later comparison covers only what the refused message
    // did.
    const std::vector<u32> bits = Bits();
    static const u32 words[1] = {0};
    std::vector<uptr> refused = GetParam().refused;
    // Message 138 needs a pointer to its words, which the parameter table leaves out, so it is
    // added here. The buffer is static and stays valid however late the message is read.
    if (refused[0] == 138) refused.push_back(uptr(words));
    ASSERT_TRUE(server.SendSlots(refused.data(), u32(refused.size())));
    server.Send({12});
    ExpectBroken();
    EXPECT_EQ(bits, Bits());
    EXPECT_TRUE(SeenOf(UI_MSG_EXPLORED_CHANGED).empty());
    EXPECT_TRUE(SeenOf(UI_MSG_MARKER_CHANGED).empty());
}

// The outside cases use the first value past the edge: x = 32 for a width of 32 and y = 16 for a
// height of 16. The size case is one byte over 16 MiB, and the width case, 48, is not a whole
// number of 32-cell words.
INSTANTIATE_TEST_SUITE_P(CharExploreRefusals, CharExploreRefusalTest,
                         testing::Values(RefusedCase{{}, {138, 1}},                          // nothing expected
                                         RefusedCase{{139, 32, 16, 0}, {138, 1}},            // a finished stream
                                         RefusedCase{{}, {139, 48, 16, 0}},                  // width
                                         RefusedCase{{}, {139, 32768, 4096, 0}},             // cells
                                         RefusedCase{{}, {139, 32, 16, (16u << 20) + 1}},    // size
                                         RefusedCase{{139, 32, 16, 0}, {140, 32, 0}},        // outside
                                         RefusedCase{{139, 32, 16, 0}, {140, 0, 16}},
                                         RefusedCase{{}, {141, 65536, 0, 0, 0, 0, 0, 0, uptr(u"")}},
                                         RefusedCase{{}, {169, 0, 0, 0, 0}},                 // no file
                                         RefusedCase{{}, {169, 0, 0, 0, 0xFFFFFFFF}}));

}  // namespace charcli_explore_test

// peer.ini: the plain road's defaults, the kit's form of the file, and a message naming the key for
// every bad value.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Tools/LocalPeer/LocalPeerConfig.h"

namespace {

// Feeds short ini texts to LocalPeerConfigParse and checks what comes out at both ends. Good texts
// fill a LocalPeerConfig, which LocalPeerConfigApply copies into a LocalAuthServer and
// LocalPeerConfigApplyGame into a LocalGameRole; the tests then compare the fields of those
// objects. No server is started, so no socket or thread is involved. Bad texts must make the
// parser return false with an error that holds the section and key. The parser takes raw bytes, so
// two small helpers encode the text, as plain bytes or as UTF-16.
std::vector<u8> LpcUtf8(const std::string& s) {
    return std::vector<u8>(s.begin(), s.end());
}

// Writes the byte order mark FF FE, then the low byte of a character before its zero high byte, so
// "A" becomes 41 00. This is right for ASCII text only; a byte of 0x80 or above would turn into a
// different character.
std::vector<u8> LpcUtf16(const std::string& s) {
    std::vector<u8> out = {0xFF, 0xFE};
    for (char c : s) {
        out.push_back(u8(c));
        out.push_back(0);
    }
    return out;
}

TEST(LocalPeerConfig, TheDefaultsAreThePlainRoads) {
    LocalPeerConfig c;
    std::string error;
    // Empty input counts as a valid file: the parse succeeds and the defaults stay in place.
    ASSERT_TRUE(LocalPeerConfigParse({}, "/x", &c, &error)) << error;
    LocalAuthServer s;
    LocalPeerConfigApply(c, &s);
    EXPECT_EQ(s.greeting, 0u);
    EXPECT_EQ(s.passwordFlag, 0u);
    EXPECT_EQ(s.portalRequest, 0u);
    EXPECT_EQ(s.account.loginValue, 0u);
    EXPECT_TRUE(s.finalS27);
    EXPECT_EQ(s.suspensionMinutes & 0xFF, 1u);  // the accepted agreement version
    EXPECT_FALSE(s.matrixRequest);
    EXPECT_FALSE(s.account.prefs.empty());
    // A feature word holds the id in its low 16 bits and the value in its high 16 bits: id 1 with
    // value 2 is 0x00020001.
    EXPECT_EQ(s.account.features, (std::vector<u32>{1u | 2u << 16, 89u | 1u << 16}));
    EXPECT_EQ(s.unservedResult, u32(LOCAL_PEER_NOT_SERVED));
}

TEST(LocalPeerConfig, ReadsTheKitsFileAndEveryScenarioKey) {
    // Mixes the forms the parser must take: CRLF line ends, a leading comment line and a blank
    // inside a number list. Character0 gives its summary as hex bytes and Character1 as separate
    // fields; one character may not use both, as the bad-value cases show.
    const std::string text =
        "; written by the kit\r\n"
        "[Files]\r\nArchive=Content.dat\r\nProgramId=379384\r\nDepTableNameId=4097\r\nDepTableDataId="
        "268440000\r\n"
        "FileCount=4800\r\nSeed=1\r\n"
        "[Account]\r\nEmail=tester@qz.test\r\nPassword=loopback-only\r\nCharacterCount=2\r\n"
        "[Character0]\r\nName=Ayla Testrunner\r\nSummary=0600ff\r\n"
        "[Character1]\r\nName=Borin Loopback\r\nPvp=1\r\nProfession=3\r\nPlayBlock=107\r\n"
        "Value=000102030405060708090a0b0c0d0e0f\r\n"
        "[Scenario]\r\nAuthDelayMs=0\r\nFileServing=all\r\nLoginResult=45\r\nSuspensionMinutes=61\r\n"
        "SuspensionReason=1\r\nAccountKind=3\r\nMatrixRequest=1\r\nMatrixCells=1, 2,81\r\nGreeting=77\r\n"
        "PasswordFlag=1\r\nPortalRequest=0\r\nFeatures=1:65535,89:0\r\nFailNext=10:228,9:5\r\n"
        "Districts=0:4,12:1\r\nUnservedResult=0\r\n"
        "[Peer]\r\nAuthPort=0\r\nFilePort=0\r\nRecordLimit=50\r\n";
    LocalPeerConfig c;
    std::string error;
    ASSERT_TRUE(LocalPeerConfigParse(LpcUtf16(text), "/kit", &c, &error)) << error;
    // The relative Archive name is joined to the folder passed to the parser.
    EXPECT_EQ(c.archive, "/kit/Content.dat");
    EXPECT_EQ(c.fileCount, 4800u);
    EXPECT_EQ(c.email, u"tester@qz.test");
    ASSERT_EQ(c.characters.size(), 2u);
    EXPECT_EQ(c.characters[0].appearance, (std::vector<u8>{6, 0, 0xFF}));
    // The summaries run parallel to the characters. The flag is false where the file gave raw
    // bytes and true where it gave fields that still have to be encoded.
    EXPECT_FALSE(c.summaries[0].set);
    EXPECT_TRUE(c.summaries[1].set);
    EXPECT_EQ(c.summaries[1].pvp, 1u);
    EXPECT_EQ(c.summaries[1].profession, 3u);
    // This is the PlayBlock key. The key called Value fills the 16-byte record instead, so the
    // names of key and field do not match.
    EXPECT_EQ(c.characters[1].value, 107u);
    EXPECT_EQ(c.characters[1].record[15], 15);
    // Character0 has no Value key, yet its record must still differ from the other character's.
    EXPECT_NE(std::vector<u8>(c.characters[0].record, c.characters[0].record + 16),
              std::vector<u8>(c.characters[1].record, c.characters[1].record + 16));
    EXPECT_EQ(c.matrixCells[2], 81u);
    // The largest value, 65535, fills the high half without touching the id, and 89:0 stays in the
    // list as a bare 89 rather than being dropped.
    EXPECT_EQ(c.features, (std::vector<u32>{1u | 65535u << 16, 89u}));
    EXPECT_EQ(c.districts, (std::vector<std::pair<u8, u8>>{{0, 4}, {12, 1}}));
    EXPECT_EQ(c.recordLimit, 50u);

    LocalAuthServer s;
    // Stands in for the summary codec and returns bytes that are easy to recognise: Pvp=1 followed
    // by a fixed 9 gives {1, 9}. Character0 must not show that 9, because its bytes bypass the
    // codec.
    LocalPeerConfigApply(c, &s, [](const LocalPeerSummaryFields& f, u32) {
        return std::vector<u8>{u8(f.pvp), 9};
    });
    EXPECT_EQ(s.loginResult, 45u);
    EXPECT_EQ(s.suspensionMinutes, 61u);
    EXPECT_EQ(s.suspensionReason, 1u);
    EXPECT_EQ(s.account.loginValue, 3u);
    EXPECT_EQ(s.greeting, 77u);
    EXPECT_EQ(s.account.characters[0].appearance,
              (std::vector<u8>{6, 0, 0xFF}));                                // given bytes go as they are
    EXPECT_EQ(s.account.characters[1].appearance, (std::vector<u8>{1, 9}));  // fields go through the codec
    EXPECT_EQ(s.account.name, u"tester@qz.test");
}

TEST(LocalPeerConfig, AConfigurationWithoutCharactersGetsTwoWrittenByTheCodec) {
    LocalPeerConfig c;
    LocalAuthServer s;
    // Returning the index and the profession makes both visible in the result: {0, 1} and {1, 2}
    // mean that the two default characters are numbered from 0 and have professions 1 and 2.
    LocalPeerConfigApply(c, &s, [](const LocalPeerSummaryFields& f, u32 index) {
        return std::vector<u8>{u8(index), u8(f.profession)};
    });
    ASSERT_EQ(s.account.characters.size(), 2u);
    EXPECT_EQ(s.account.characters[0].appearance, (std::vector<u8>{0, 1}));
    EXPECT_EQ(s.account.characters[1].appearance, (std::vector<u8>{1, 2}));
    EXPECT_EQ(s.account.characters[1].value, 0u);  // may play
}

// The world the game role enters the player into, and the hostile switch.
TEST(LocalPeerConfig, TheWorldSectionSetsUpTheGameRole) {
    // Unlike the kit's text this one has bare LF line ends and one hexadecimal number, 0x10, which
    // must read as 16.
    const std::string text =
        "[World]\nGamePort=0\nMapId=148\nMapFileId=0x10\nArrivalX=-1200\nArrivalY=3400\nPlane=0\n"
        "Facing=64\nDistrict=2\nAppearance=5\nNpcModel=77\nNpcX=-2000\nNpcY=400\nFiles=320001, 320002\n"
        "MinX=-6144\nMinY=-5000\nMaxX=6144\nMaxY=7000\n"
        "[Scenario]\nHostile=1\nHostileDelayMs=900\n";
    LocalPeerConfig c;
    std::string error;
    ASSERT_TRUE(LocalPeerConfigParse(LpcUtf8(text), "/kit", &c, &error)) << error;
    LocalAuthServer auth;
    LocalPeerConfigApply(c, &auth);
    LocalGameRole role;
    // The role keeps the address of auth, so auth has to outlive it; being declared first, it is
    // destroyed last.
    LocalPeerConfigApplyGame(c, &auth, &role);
    EXPECT_EQ(role.world.mapId, 148u);
    EXPECT_EQ(role.world.mapFileId, 16u);
    EXPECT_EQ(role.world.arrival[0], -1200.0f);
    EXPECT_EQ(role.world.arrival[1], 3400.0f);
    EXPECT_EQ(role.world.facing, 64u);
    EXPECT_EQ(role.world.district, 2u);
    EXPECT_EQ(role.world.appearance, 5u);
    EXPECT_EQ(role.world.npcModelFile, 77u);
    EXPECT_TRUE(role.world.npcPlaced);
    EXPECT_EQ(role.world.npcAt[0], -2000.0f);
    EXPECT_EQ(role.world.npcAt[1], 400.0f);
    EXPECT_EQ(role.world.files, (std::vector<u32>{320001, 320002}));
    EXPECT_TRUE(role.world.boundsSet);
    // The bounds are stored as MinX, MinY, MaxX, MaxY. Exact comparison works because whole
    // numbers of this size have an exact float form.
    EXPECT_EQ(std::vector<float>(role.world.bounds, role.world.bounds + 4),
              (std::vector<float>{-6144.0f, -5000.0f, 6144.0f, 7000.0f}));
    EXPECT_EQ(role.hostileDelayMs, 900u);
    // The expected list is built from role.world as the call above filled it, and only the number
    // of entries is compared.
    EXPECT_EQ(role.hostile.size(), LocalGameRole::DefaultHostile(role.world).size());
    EXPECT_EQ(role.account.name, auth.account.name);
    EXPECT_EQ(role.auth, &auth);
    // The kit's direction form of the facing: a whole turn in 256 steps.
    for (const auto& [x, y, byte] : {std::tuple{1, 0, 0u}, {0, 1, 64u}, {-1, 0, 128u}, {0, -1, 192u}}) {
        LocalPeerConfig d;
        const std::string t = "[World]\nFacingX=" + std::to_string(x) + "\nFacingY=" + std::to_string(y) + "\n";
        ASSERT_TRUE(LocalPeerConfigParse(LpcUtf8(t), "/kit", &d, &error)) << error;
        // A quarter turn is 256 / 4 = 64 steps. The direction (0, -1) must give 192 and not -64,
        // so angles below zero wrap round into 0 to 255.
        EXPECT_EQ(d.world.facing, byte) << t;
    }
    // Without the switch the role sends nothing malformed.
    LocalPeerConfig plain;
    LocalGameRole quiet;
    LocalPeerConfigApplyGame(plain, &auth, &quiet);
    EXPECT_TRUE(quiet.hostile.empty());
}

TEST(LocalPeerConfig, EveryBadValueIsRefusedNamingItsKey) {
    struct Case {
        const char* text;
        const char* named;
    };
    // Many entries sit just past a limit: 4294967296 is one more than a u32 holds, 65536 one more
    // than 16 bits hold, and 256 one more than a byte holds. The Districts line has twelve pairs,
    // the long Name 21 letters, and MatrixCells two numbers where three are needed. Character
    // sections must start at 0, so a lone Character1 is reported as a missing name in Character0.
    // Text outside a proper section has no key to name, so the line number is expected instead.
    const Case cases[] = {
        {"[Scenario]\nLoginResult=abc\n", "[Scenario] LoginResult"},
        {"[Scenario]\nLoginResult=4294967296\n", "[Scenario] LoginResult"},
        {"[Scenario]\nPasswordFlag=2\n", "[Scenario] PasswordFlag"},
        {"[Scenario]\nPortalRequest=-1\n", "[Scenario] PortalRequest"},
        {"[Scenario]\nMatrixCells=1,2\n", "[Scenario] MatrixCells"},
        {"[Scenario]\nFeatures=1:65536\n", "[Scenario] Features"},
        {"[Scenario]\nFeatures=1\n", "[Scenario] Features"},
        {"[Scenario]\nDistricts=0:1,1:1,2:1,3:1,4:1,5:1,6:1,7:1,8:1,9:1,10:1,11:1\n", "[Scenario] Districts"},
        {"[Scenario]\nFailNext=10\n", "[Scenario] FailNext"},
        {"[Scenario]\nFile10=does-not-exist.bin\n", "[Scenario] File10"},
        {"[Scenario]\nFileServing=some\n", "[Scenario] FileServing"},
        {"[Scenario]\nAgreementVersion=256\n", "[Scenario] AgreementVersion"},
        {"[Scenario]\nLoginResul=45\n", "[Scenario] LoginResul"},
        {"[Scenery]\nLoginResult=45\n", "[Scenery] LoginResult"},
        {"[Files]\nProgramId=1\n", "[Files] ProgramId"},
        {"[Files]\nDepTableNameId=4096\n", "[Files] DepTableNameId"},
        {"[Peer]\nAuthPort=70000\n", "[Peer] AuthPort"},
        {"[Account]\nEmail=\n", "[Account] Email"},
        {"[Account]\nCharacterCount=3\n[Character0]\nName=A\n", "[Account] CharacterCount"},
        {"[Character0]\nSummary=0g\n", "[Character0] Summary"},
        {"[Character0]\nName=A\nSummary=00\nPvp=1\n", "[Character0] Pvp"},
        {"[Character0]\nName=A\nValue=0011\n", "[Character0] Value"},
        {"[Character0]\nName=Abcdefghijklmnopqrstu\n", "[Character0] Name"},
        {"[Character1]\nName=A\n", "[Character0] Name"},
        {"[Character01]\nName=A\n", "[Character01]"},
        {"LoginResult=45\n", "line 1"},
        {"[Scenario\n", "line 1"},
        {"[Scenario]\nHostile=2\n", "[Scenario] Hostile"},
        {"[Scenario]\nHostileDelayMs=60001\n", "[Scenario] HostileDelayMs"},
        {"[World]\nGamePort=65536\n", "[World] GamePort"},
        {"[World]\nMapId=65536\n", "[World] MapId"},
        {"[World]\nArrivalX=1.5\n", "[World] ArrivalX"},
        {"[World]\nArrivalY=--3\n", "[World] ArrivalY"},
        {"[World]\nArrivalY=1000001\n", "[World] ArrivalY"},
        {"[World]\nFacing=256\n", "[World] Facing"},
        {"[World]\nSpawn=1\n", "[World] Spawn"},
        {"[World]\nFiles=1,,2\n", "[World] Files"},
        {"[World]\nNpcX=0.5\n", "[World] NpcX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LocalPeerConfig config;
        std::string error;
        // The File10 entry relies on this folder not holding the named file.
        EXPECT_FALSE(LocalPeerConfigParse(LpcUtf8(c.text), "/nowhere", &config, &error));
        // Searches for the fragment alone, so the rest of the message can be reworded freely.
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

}  // namespace

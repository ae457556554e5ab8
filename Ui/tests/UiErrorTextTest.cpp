// Error texts: the generic table, store sub-codes, login and suspension texts, session event rules,
// the appended code and server addresses. Texts compare as coded words (text id and arguments).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Net/Session/GcApi.h"
#include "Os/OsSock.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"

namespace {

using ErrCoded = std::u16string;

// Checks which text id and arguments each error result leads to, by building the expected coded
// string with the same text functions and comparing the two. The helpers make the recurring
// shapes: a bare id, a text with its code appended, and a shown address. Results are wrapped in
// ErrCoded so that contents are compared and not pointers, and so that a kept string owns its
// characters. The tests go from single functions to UiErrorSessionText, which picks the rule by
// event and reads the record behind it.
ErrCoded ErrId(u32 id) {
    return TextMake(id);
}
// The code is passed as finished characters, so a caller writes the padding itself:
// ErrAppended(1258, u"005").
ErrCoded ErrAppended(u32 id, const char16_t* code) {
    return TextMakeArgs(1240, TEXT_ARG_CODED1, TextMake(id), TEXT_ARG_STR2, code, TEXT_ARG_END);
}
// Holds an address in the 24-byte form that the records' address fields take. The array starts
// zeroed, so bytes the writer leaves alone have a known value.
struct ErrAddress {
    u8 bytes[24] = {};
    ErrAddress(u32 ip, u32 port) {
        ExeAddr a;
        ExeAddrMake(&a, ip, port);
        ExeAddrWrite(&a, bytes);
    }
};
ErrCoded ErrAddressText(const char16_t* shown) {
    return TextMakeArgs(8, TEXT_ARG_STR1, shown, TEXT_ARG_END);
}
// The IP number reads from its highest byte down, so 0x0A000001 begins with 10. Both objects are
// built during static initialisation, before any test's set-up has run.
const ErrAddress ERR_FIRST(0x0A000001, 6112), ERR_SECOND(0x7F000001, 80);

class UiErrorTextTest : public testing::Test {
protected:
    void TearDown() override { TextReleaseScratch(); }
};

TEST_F(UiErrorTextTest, GenericTableWithArgumentsAndItsDefault) {
    EXPECT_EQ(ErrCoded(UiErrorTextForCode(5)), ErrId(1258));
    EXPECT_EQ(ErrCoded(UiErrorTextForCode(241)), ErrId(1262));
    EXPECT_EQ(ErrCoded(UiErrorTextForCode(223)), ErrId(81475));
    // Some codes put a second text inside the first: 128 nests 81862 in 81872, and 167 nests 31412
    // in 31413.
    EXPECT_EQ(ErrCoded(UiErrorTextForCode(128)),
              ErrCoded(TextMakeArgs(81872, TEXT_ARG_CODED1, TextMake(81862), TEXT_ARG_END)));
    EXPECT_EQ(ErrCoded(UiErrorTextForCode(167)),
              ErrCoded(TextMakeArgs(31413, TEXT_ARG_CODED1, TextMake(31412), TEXT_ARG_END)));
    // 242 lies just above the listed 241, and 0xFFFFFFFF is the largest u32; both must fall to the
    // default.
    for (u32 unlisted : {0u, 1u, 2u, 8u, 242u, 0xFFFFFFFFu})
        EXPECT_EQ(ErrCoded(UiErrorTextForCode(unlisted)), ErrId(1272));
}

TEST_F(UiErrorTextTest, TheCodeIsAppendedWithThreeDigitsAtLeast) {
    EXPECT_EQ(ErrCoded(UiErrorAppendCode(UiErrorTextForCode(5), 5)), ErrAppended(1258, u"005"));
    // Three digits is a minimum and not a width, so a longer code stays whole.
    EXPECT_EQ(ErrCoded(UiErrorAppendCode(TextMake(1), 1751001)), ErrAppended(1, u"1751001"));
    // Codes 25, 29 and 31 name their argument.
    EXPECT_EQ(ErrCoded(UiErrorCodeText(29, u"Ann")),
              ErrCoded(TextMakeArgs(1274, TEXT_ARG_STR1, u"Ann", TEXT_ARG_END)));
    // 30 lies between two codes that take the name, yet it ignores the argument and gets the
    // default text.
    EXPECT_EQ(ErrCoded(UiErrorCodeText(30, u"Ann")), ErrId(1272));
}

TEST_F(UiErrorTextTest, StoreTextsBySubCode) {
    // For 175 and 179 the shown number is result x 10000 + sub-code: 175 and 1001 give 1751001,
    // and sub-code 0 gives 1750000. Sub-codes without a text, such as 1050, fall to 1272 but keep
    // their combined number. Results 173, 174 and 5 ignore the sub-code and show themselves.
    const struct {
        u32 result, sub;
        u32 text;
        u32 shown;
    } cases[] = {
        {175, 1001, 39379, 1751001}, {179, 1008, 39386, 1791008}, {175, 1022, 38529, 1751022},
        {175, 1346, 81472, 1751346}, {175, 1050, 1272, 1751050},  {175, 1127, 1272, 1751127},
        {175, 0, 1272, 1750000},     {173, 1001, 40825, 173},     {174, 9, 41252, 174},
        {5, 1001, 1258, 5},
    };
    for (const auto& c : cases) {
        // Reset for each case, so a number left by the previous one can't pass the check.
        u32 shown = 0;
        EXPECT_EQ(ErrCoded(UiErrorGetText(c.result, c.sub, &shown)), ErrId(c.text))
            << c.result << " " << c.sub;
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(UiErrorTextTest, SuspensionTextsByHoursAndReason) {
    const auto hours = [](u32 id, u32 h) {
        return ErrCoded(TextMakeArgs(id, TEXT_ARG_NUM1, h, TEXT_ARG_END));
    };
    EXPECT_EQ(ErrCoded(UiErrorSuspensionText(0, 1)), ErrId(1271));
    EXPECT_EQ(ErrCoded(UiErrorSuspensionText(61, 1)), hours(1319, 2));
    EXPECT_EQ(ErrCoded(UiErrorSuspensionText(1, 99)), hours(1323, 1));
    // 8759 x 60 minutes is the last length still shown in hours; one minute more rounds up to
    // 8760.
    EXPECT_EQ(ErrCoded(UiErrorSuspensionText(8759 * 60, 1)), hours(1319, 8759));
    EXPECT_EQ(ErrCoded(UiErrorSuspensionText(8759 * 60 + 1, 1)), ErrId(1310));  // 8760 hours: permanent
    EXPECT_EQ(ErrCoded(UiErrorSuspensionText(525600, 4)), ErrId(1315));
    // Rounding up by adding 59 in 32 bits would wrap this value to 58, which is 0 hours; the text
    // for a permanent suspension must come out instead.
    EXPECT_EQ(ErrCoded(UiErrorSuspensionText(0xFFFFFFFFu, 30)), ErrId(88053));
    EXPECT_EQ(
        ErrCoded(UiErrorSuspensionText(120, 25)),
        ErrCoded(TextMakeArgs(79423, TEXT_ARG_NUM1, 2u, TEXT_ARG_CODED1, TextMake(81877), TEXT_ARG_END)));
}

TEST_F(UiErrorTextTest, LoginTextsFromTheRecord) {
    // One record serves all the steps and only some fields change between them, so the suspension
    // values stay set to the end.
    GcLoginRecord r = {};
    r.result = 45;
    r.s27Value1 = 61;  // the suspension minutes
    r.s27Value2 = 1;   // and reason
    r.loginValue = 3;  // the account kind and a word of S17 are not read
    r.accountWord1 = 9;
    EXPECT_EQ(ErrCoded(UiErrorLoginText(&r, sizeof r, nullptr)),
              ErrCoded(TextMakeArgs(1319, TEXT_ARG_NUM1, 2u, TEXT_ARG_END)));
    // An account name that fills its field is read within it.
    r.result = 21;
    // Every character is set, which leaves no terminator; the expected name is exactly 64 long, so
    // reading must stop at the field's end.
    for (char16_t& c : r.account) c = u'a';
    EXPECT_EQ(ErrCoded(UiErrorLoginText(&r, sizeof r, nullptr)),
              ErrCoded(TextMakeArgs(1277, TEXT_ARG_STR1, ErrCoded(64, u'a').c_str(), TEXT_ARG_END)));
    r.result = 225;
    EXPECT_EQ(ErrCoded(UiErrorLoginText(&r, sizeof r, nullptr)),
              ErrCoded(TextMakeArgs(81873, TEXT_ARG_CODED1, TextMake(81864), TEXT_ARG_END)));
    // A record cut short reads as zeros.
    r.result = 45;
    // The minutes in r are still 61, but they lie outside the 4 bytes passed. They count as 0,
    // which gives 1271 and not the 2 hours seen above.
    EXPECT_EQ(ErrCoded(UiErrorLoginText(&r, 4, nullptr)), ErrId(1271));
}

TEST_F(UiErrorTextTest, TerritoryTextTakesTheAddressOnce) {
    GcLoginRecord r = {};
    r.result = 8;
    r.territory = 2;
    std::memcpy(r.address, ERR_FIRST.bytes, 24);
    const char16_t* text = nullptr;
    EXPECT_EQ(UiErrorSessionText(GC_EVENT_LOGIN, &r, sizeof r, &text), 8u);
    const ErrCoded name = TextMake(UiTerritoryNameTextId(2));
    // Text 1296 holds the address itself, so no 1241 is wrapped round it.
    EXPECT_EQ(ErrCoded(text), ErrCoded(TextMakeArgs(1296, TEXT_ARG_CODED1, name.c_str(), TEXT_ARG_CODED2,
                                                    ErrAddressText(u"10.0.0.1:6112").c_str(), TEXT_ARG_CODED3,
                                                    TextMake(17), TEXT_ARG_END)));
    // A zeroed address counts as none: the text becomes 1295, and text 17 moves up from the third
    // argument to the second.
    std::memset(r.address, 0, 24);
    UiErrorSessionText(GC_EVENT_LOGIN, &r, sizeof r, &text);
    EXPECT_EQ(ErrCoded(text), ErrCoded(TextMakeArgs(1295, TEXT_ARG_CODED1, name.c_str(), TEXT_ARG_CODED2,
                                                    TextMake(17), TEXT_ARG_END)));
}

TEST_F(UiErrorTextTest, AddressesJoinTheText) {
    const ErrCoded base = ErrId(1257);
    const ErrCoded one = TextMakeArgs(1241, TEXT_ARG_CODED1, base.c_str(), TEXT_ARG_CODED2,
                                      ErrAddressText(u"10.0.0.1:6112").c_str(), TEXT_ARG_END);
    const u8 none[24] = {};
    EXPECT_EQ(ErrCoded(UiErrorAddAddress(base.c_str(), 5, ERR_FIRST.bytes)), one);
    // Zeroed bytes and a null pointer both mean no address, and the text comes back unchanged.
    EXPECT_EQ(ErrCoded(UiErrorAddAddress(base.c_str(), 5, none)), base);
    EXPECT_EQ(ErrCoded(UiErrorAddAddress(base.c_str(), 5, nullptr)), base);
    // Result 7 with the reconnect record's address: second when it differs, first when the record had
    // none, nothing more when it is the same.
    EXPECT_EQ(ErrCoded(UiErrorJoinAddresses(base.c_str(), ERR_FIRST.bytes, ERR_SECOND.bytes)),
              ErrCoded(TextMakeArgs(38864, TEXT_ARG_CODED1, base.c_str(), TEXT_ARG_CODED2,
                                    ErrAddressText(u"10.0.0.1:6112").c_str(), TEXT_ARG_CODED3,
                                    ErrAddressText(u"127.0.0.1:80").c_str(), TEXT_ARG_END)));
    EXPECT_EQ(ErrCoded(UiErrorJoinAddresses(base.c_str(), none, ERR_FIRST.bytes)), one);
    EXPECT_EQ(ErrCoded(UiErrorJoinAddresses(base.c_str(), ERR_FIRST.bytes, ERR_FIRST.bytes)), one);
    // Without a reconnect record result 7 shows its own address alone.
    EXPECT_EQ(ErrCoded(UiErrorAddAddress(base.c_str(), 7, ERR_FIRST.bytes)), one);

    // A missing second address leaves the first one alone in the text.
    EXPECT_EQ(ErrCoded(UiErrorJoinAddresses(base.c_str(), ERR_FIRST.bytes, none)), one);
}

TEST_F(UiErrorTextTest, SessionEventRules) {
    const char16_t* text = nullptr;
    // Event 29: result 19 by the value word, with the address.
    GcMissionServerRecord m = {};
    m.result = 19;
    std::memcpy(m.address, ERR_FIRST.bytes, 24);
    const auto withAddress = [](u32 id) {
        return ErrCoded(TextMakeArgs(1241, TEXT_ARG_CODED1, TextMake(id), TEXT_ARG_CODED2,
                                     ErrAddressText(u"10.0.0.1:6112").c_str(), TEXT_ARG_END));
    };
    EXPECT_EQ(UiErrorSessionText(GC_EVENT_MISSION_SERVER, &m, sizeof m, &text), 19u);
    EXPECT_EQ(ErrCoded(text), withAddress(1289));
    // The word was zero until here, which gave 1289; a value in it selects 1290.
    m.third = 4;
    UiErrorSessionText(GC_EVENT_MISSION_SERVER, &m, sizeof m, &text);
    EXPECT_EQ(ErrCoded(text), withAddress(1290));
    // Event 18: the name of 64 characters; no address.
    u8 named[132] = {};
    // The result is the first 32-bit word, low byte first, and the name starts at byte 4. The
    // zeroed buffer supplies the terminator, as the copy brings only the two letters.
    named[0] = 67;
    std::memcpy(named + 4, u"Bo", 4);
    EXPECT_EQ(UiErrorSessionText(GC_EVENT_NAME_CHECKED, named, sizeof named, &text), 67u);
    EXPECT_EQ(ErrCoded(text), ErrCoded(TextMakeArgs(1278, TEXT_ARG_STR1, u"Bo", TEXT_ARG_END)));
    // Events 37 and 203: the new name; 232 only on the paid rename.
    u8 renamed[84] = {};
    renamed[0] = 232;
    std::memcpy(renamed + 4, u"Cy", 4);
    UiErrorSessionText(GC_EVENT_CHARACTER_RENAMED, renamed, sizeof renamed, &text);
    EXPECT_EQ(ErrCoded(text), ErrId(1272));
    UiErrorSessionText(GC_EVENT_CHARACTER_RENAMED_PAID, renamed, sizeof renamed, &text);
    EXPECT_EQ(ErrCoded(text), ErrCoded(TextMakeArgs(88054, TEXT_ARG_STR1, u"Cy", TEXT_ARG_END)));
    // Store events show result x 10000 + sub-code.
    const u32 store[2] = {175, 1001};
    EXPECT_EQ(UiErrorSessionText(GC_EVENT_STORE, store, sizeof store, &text), 1751001u);
    EXPECT_EQ(ErrCoded(text), ErrId(39379));
    // Unlisted events take the generic text; an empty record is result 0.
    EXPECT_EQ(UiErrorSessionText(250, store, sizeof store, &text), 175u);
    EXPECT_EQ(ErrCoded(text), ErrId(1272));
    EXPECT_EQ(UiErrorSessionText(GC_EVENT_LOGIN, nullptr, 0, &text), 0u);
    EXPECT_EQ(ErrCoded(text), ErrId(1272));
}

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "Base/rtl/RecordUpgrade.h"

namespace {

// Test steps work on text records: each good step appends its version digit; the context counts
// the calls and names the version whose step fails (after scribbling over its output).
struct Chain {
    u32 calls = 0;
    u32 failAt = 99;
};

bool Step(u32 version, u32 size, const u8* data, void* context, Array<u8>* out) {
    Chain* chain = static_cast<Chain*>(context);
    ++chain->calls;
    EXPECT_EQ(out->Count(), 0u);  // handed over empty
    out->Append(data, size);
    if (version == chain->failAt) {
        out->Append(reinterpret_cast<const u8*>("garbage"), 7);
        return false;
    }
    const u8 digit = static_cast<u8>('0' + version);
    out->Push(digit);
    return true;
}
template <u32 V>
bool StepN(u32 size, const u8* data, void* context, Array<u8>* out) {
    return Step(V, size, data, context, out);
}

const RecordUpgradeStep STEPS[] = {StepN<0>, StepN<1>, StepN<2>, StepN<3>, StepN<4>, StepN<5>};

std::string Text(const Array<u8>& a) { return std::string(reinterpret_cast<const char*>(a.Data()), a.Count()); }

u32 Upgrade(const std::string& in, u32 stored, u32 current, const RecordUpgradeStep* steps, Chain* chain,
        Array<u8>* out) {
    return RecordUpgrade(static_cast<u32>(in.size()), reinterpret_cast<const u8*>(in.data()), stored, current, steps,
                         chain, out);
}

}  // namespace

TEST(RecordUpgrade, RunsOneStepPerVersion) {
    const struct {
        u32 stored, current;
        const char* result;
        u32 calls;
    } cases[] = {
        {0, 6, "r012345", 6}, {2, 5, "r234", 3}, {5, 6, "r5", 1},
        {4, 4, "r", 0},  // already current: a copy
    };
    for (const auto& c : cases) {
        Chain chain;
        Array<u8> out;
        out.Append(reinterpret_cast<const u8*>("old"), 3);  // replaced, not appended to
        EXPECT_EQ(Upgrade("r", c.stored, c.current, STEPS, &chain, &out), c.current);
        EXPECT_EQ(Text(out), c.result);
        EXPECT_EQ(chain.calls, c.calls);
    }
}

TEST(RecordUpgrade, AFailingStepLeavesTheLastGoodRecord) {
    // Whichever of the two arrays the failing step wrote, the result is the record before it.
    const struct {
        u32 failAt;
        const char* result;
    } cases[] = {{0, "r"}, {1, "r0"}, {2, "r01"}, {3, "r012"}, {4, "r0123"}};
    for (const auto& c : cases) {
        Chain chain;
        chain.failAt = c.failAt;
        Array<u8> out;
        EXPECT_EQ(Upgrade("r", 0, 5, STEPS, &chain, &out), c.failAt);
        EXPECT_EQ(Text(out), c.result);
        EXPECT_EQ(chain.calls, c.failAt + 1);
    }
}

TEST(RecordUpgrade, ANullStepStopsTheChain) {
    const RecordUpgradeStep gaps[] = {StepN<0>, nullptr, StepN<2>, nullptr, StepN<4>};
    const struct {
        u32 stored, current, reached;
        const char* result;
    } cases[] = {
        {1, 5, 1, "r"},   // null at the stored version: the input unchanged
        {0, 5, 1, "r0"},  // null later: the records up to it
        {2, 5, 3, "r2"},
        {4, 5, 5, "r4"},
    };
    for (const auto& c : cases) {
        Chain chain;
        Array<u8> out;
        EXPECT_EQ(Upgrade("r", c.stored, c.current, gaps, &chain, &out), c.reached);
        EXPECT_EQ(Text(out), c.result);
    }
}

TEST(RecordUpgrade, NewerRecordsAndEmptyRecordsAreCopied) {
    Chain chain;
    Array<u8> out;
    // A record from a newer client: nothing runs, the caller sees the version it cannot read.
    EXPECT_EQ(Upgrade("future", 9, 5, STEPS, &chain, &out), 9u);
    EXPECT_EQ(Text(out), "future");
    EXPECT_EQ(chain.calls, 0u);
    EXPECT_EQ(RecordUpgrade(0, nullptr, 0, 2, STEPS, &chain, &out), 2u);
    EXPECT_EQ(Text(out), "01");
}

TEST(RecordUpgrade, RecordsThatGrowAndShrink) {
    // Step 0 widens every byte to four, step 1 keeps every second byte, step 2 doubles the record.
    static const RecordUpgradeStep steps[] = {
        [](u32 size, const u8* data, void*, Array<u8>* out) {
            for (u32 i = 0; i < size; ++i)
                for (u32 k = 0; k < 4; ++k) out->Push(static_cast<u8>(data[i] + k));
            return true;
        },
        [](u32 size, const u8* data, void*, Array<u8>* out) {
            for (u32 i = 0; i < size; i += 2) out->Push(data[i]);
            return true;
        },
        [](u32 size, const u8* data, void*, Array<u8>* out) {
            out->Append(data, size);
            out->Append(data, size);
            return true;
        },
    };
    std::string in(1000, '\0');
    for (u32 i = 0; i < in.size(); ++i) in[i] = static_cast<char>(i * 7);
    Array<u8> out;
    ASSERT_EQ(Upgrade(in, 0, 3, steps, nullptr, &out), 3u);
    ASSERT_EQ(out.Count(), 4000u);
    for (u32 i = 0; i < 2000; ++i) {
        const u8 b = static_cast<u8>(static_cast<u8>(in[i / 2]) + (i % 2) * 2);
        ASSERT_EQ(out[i], b) << i;
        ASSERT_EQ(out[i + 2000], b) << i;
    }
}

/*
 * Writes fields of 1, 2, 4 and 8 bytes, checks their byte order and reads them back, including one
 * access past the end in each direction.
 */
#include <gtest/gtest.h>
#include "Base/rtl/ByteOrder.h"

TEST(ByteOrder, ReadsAndWritesLittleEndianFields) {
    u8 buf[15] = {};
    LeWriter w(buf, sizeof(buf));
    w.U8(0x11);
    w.U16(0x2233);
    w.U32(0x44556677);
    w.U64(0x8899AABBCCDDEEFFull);
    EXPECT_FALSE(w.error);
    w.U16(1);  // 17 > 15 bytes
    EXPECT_TRUE(w.error);
    const u8 expect[] = {0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99};
    // Compares the first 14 bytes; the last one, 0x88, is checked by the 64-bit read below.
    EXPECT_EQ(0, memcmp(buf, expect, sizeof(expect)));

    LeReader r(buf, sizeof(buf));
    EXPECT_EQ(0x11, r.U8());
    EXPECT_EQ(0x2233, r.U16());
    EXPECT_EQ(0x44556677u, r.U32());
    EXPECT_EQ(0x8899AABBCCDDEEFFull, r.U64());
    EXPECT_FALSE(r.error);
    EXPECT_EQ(0u, r.U32());  // past the end: zero and the error flag, no read
    EXPECT_TRUE(r.error);
}

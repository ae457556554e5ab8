// Constant tables of Layer III decoding, shared by the decoder and the tests' frame writer.
#pragma once
#include "Base/rtl/Types.h"

// One pair table: size × size codes in row-major order (x major), with the extra bits of
// values at 15 (linbits). An empty table codes only zeros and reads no bits.
struct Mp3HuffList {
    u32 size;
    u32 linbits;
    const u16* codes;
    const u8* lengths;
};

inline constexpr u32 MP3_PAIR_TABLES = 32;
inline constexpr u32 MP3_QUAD_VALUES = 16;  // v × 8 + w × 4 + x × 2 + y
inline constexpr u32 MP3_LONG_BANDS = 22;   // 21 coded bands and the rest of the spectrum
inline constexpr u32 MP3_SHORT_BANDS = 13;  // per window
inline constexpr u32 MP3_SYNTH_WINDOW_HALF = 257;

extern const Mp3HuffList MP3_PAIR_LISTS[MP3_PAIR_TABLES];
extern const u16 MP3_QUAD_CODES[2][MP3_QUAD_VALUES];
extern const u8 MP3_QUAD_LENGTHS[2][MP3_QUAD_VALUES];

// Band boundaries by rate row (0-2: 44100, 48000, 32000; 3-5: 22050, 24000, 16000; 6-8: 11025,
// 12000, 8000). The lowest rates take the tables their files are written with: 11025 and 12000
// those of 16000, 8000 one of its own.
inline constexpr u32 MP3_RATE_ROWS = 9;
extern const u16 MP3_LONG_BOUNDS[MP3_RATE_ROWS][MP3_LONG_BANDS + 1];
extern const u16 MP3_SHORT_BOUNDS[MP3_RATE_ROWS][MP3_SHORT_BANDS + 1];
extern const u8 MP3_PRETAB[MP3_LONG_BANDS];
extern const u8 MP3_SLEN[2][16];
// Lower-rate scalefactor partitions: [kind][block: long, short, mixed][partition].
extern const u8 MP3_PARTITIONS[6][3][4];
// The first half of the synthesis window in units of 2^-16, unsigned by blocks of 64.
extern const i32 MP3_SYNTH_WINDOW[MP3_SYNTH_WINDOW_HALF];

// MPEG audio Layer III decoding of a block in memory into 16-bit PCM, one frame per call.
#pragma once
#include "Engine/Sound/SndApi.h"

inline constexpr u32 MP3_MAX_FRAME_OUTPUT = 4608;  // two granules of 576 stereo samples
inline constexpr u32 MP3_SEARCH_LIMIT = 4096;      // bytes searched for a frame before giving up
inline constexpr u32 MP3_RESERVOIR_BYTES = 8192;
inline constexpr u32 MP3_RESERVOIR_MOVE_AT = 8188;  // a frame appended past this moves the upper half down
inline constexpr u32 MP3_SIDE_BYTES_MAX = 32;
inline constexpr u32 MP3_GRANULE_LINES = 576;
inline constexpr i32 MP3_OUTPUT_TOO_SMALL = -2;

struct Mp3Header {
    u8 mpeg25;  // the version's first bit was 0
    u8 id;      // 1 = MPEG-1
    u8 layer;   // as coded: 1 = Layer III
    u8 protection;
    u8 bitrateIndex;
    u8 rateIndex;
    u8 padding;
    u8 privateBit;
    u8 mode;
    u8 modeExtension;
    u8 copyright;
    u8 original;
    u8 emphasis;
};

struct Mp3GranuleInfo {
    u32 part23Length;
    u32 bigValues;
    u32 globalGain;
    u32 scalefacCompress;
    u32 windowSwitching;
    u32 blockType;
    u32 mixedBlock;
    u32 tableSelect[3];
    u32 subblockGain[3];
    u32 region0Count;
    u32 region1Count;
    u32 preflag;
    u32 scalefacScale;
    u32 count1TableSelect;
};

// Caller-owned; Mp3Open clears it completely.
struct Mp3Decoder {
    const u8* data;
    u32 size;
    u32 position;  // read position
    u32 consumed;

    Mp3Header header;
    Mp3Header first;
    u32 haveFirst;

    u8 sideBytes[6 + MP3_SIDE_BYTES_MAX];
    u32 sideBitPosition;
    u32 mainDataBegin;
    u32 privateBits;
    u32 scfsi[2][4];
    Mp3GranuleInfo granule[2][2];

    u32 channels;
    u32 granules;
    u32 sampleRate;
    u32 bitrate;
    u32 frameLength;
    u32 mainDataBytes;
    u32 sideBytesCount;

    alignas(16) u8 reservoir[MP3_RESERVOIR_BYTES];
    u32 reservoirFill;
    u32 reservoirBitPosition;

    u8 scalefacLong[2][22];      // granule 0's are kept for reuse in granule 1
    u8 scalefacShort[2][13][3];
    u8 intensityLimitLong[22];   // lower rates: the illegal intensity position of each band
    u8 intensityLimitShort[13];

    alignas(16) float spectrum[2][MP3_GRANULE_LINES];
    u32 nonzero[2];
    alignas(16) float overlap[2][18][32];  // slot-major: the transforms write four sub-bands at once
    alignas(16) float synthesis[2][1024];  // a ring of 16 positions of 64 values
    u32 synthesisOffset[2];
    u32 silentSlots[2];  // slots of zeros in a row put into the ring, up to its 16
    u32 quietOverlap[2];  // the overlap holds only zeros

    alignas(16) i16 output[MP3_MAX_FRAME_OUTPUT / 2];
    u32 outputBytes;
    u32 outputDelivered;

    u32 searchPosition;
    u32 frameFound;  // the last decode call found a frame (even one that gave no samples)
};

// Builds the shared tables once; later calls return at once.
int Mp3Initialize();
// Clears the decoder, attaches the data and finds the first frame; 0 when there is none.
int Mp3Open(Mp3Decoder* decoder, const void* data, u32 size, SndWaveFormat* format);
// 1: a frame's samples were copied and *output / *bytesFree moved; 0: no frame, or one without
// samples; MP3_OUTPUT_TOO_SMALL: the samples did not fit and are lost.
int Mp3DecodeFrame(Mp3Decoder* decoder, u8** output, u32* bytesFree);
u32 Mp3FrameBytes(u32 sampleRate, u32 channels, u32 bytesPerSample);
// Chooses the windowing path (the vector one only where the processor has it); whether the vector
// path is available. Both give the same bytes.
bool Mp3SetVectorPathForTest(bool on);
enum class Mp3WindowPath : u32 { Scalar, Sse, Avx };
// Chooses one windowing path; false (and no change) when the processor lacks it.
bool Mp3SetWindowPathForTest(Mp3WindowPath path);
// Whether the last Mp3DecodeFrame found a frame: a 0 with a frame is not the end of the data.
bool Mp3FoundFrame(const Mp3Decoder* decoder);

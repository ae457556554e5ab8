/*
 * Builds a complete PNG in memory from 8-bit pixel rows. PngEncode lays the rows out with a filter
 * byte before each, wraps them in a zlib stream of uncompressed blocks, and then appends the
 * header, image data and end chunks to the signature. Chunk frames each of these with its length
 * and CRC, while PngAdler32 gives the checksum that closes the zlib stream.
 */
#include "Base/rtl/Png.h"

#include <cstddef>

#include "Base/rtl/Crc.h"

namespace {

constexpr u8 SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr u8 DEPTH_8 = 8;
constexpr u8 COLOUR_RGB = 2;
constexpr u8 COLOUR_RGBA = 6;
constexpr u8 FILTER_NONE = 0;
// A stored block carries at most this many bytes (its length field is 16 bits).
constexpr u32 STORED_MAX = 65535;
// zlib header: deflate, 32 KiB window, no dictionary, check bits making it a multiple of 31.
constexpr u8 ZLIB_CMF = 0x78;
// Read as one number, 0x7801 is 30721, or 31 * 991.
constexpr u8 ZLIB_FLG = 0x01;
constexpr u32 ADLER_MOD = 65521;
// Bytes summed before the modulo can overflow 32 bits.
constexpr size_t ADLER_RUN = 5552;

void Be32(std::vector<u8>& out, u32 v) {
    out.push_back(static_cast<u8>(v >> 24));
    out.push_back(static_cast<u8>(v >> 16));
    out.push_back(static_cast<u8>(v >> 8));
    out.push_back(static_cast<u8>(v));
}

void Chunk(std::vector<u8>& out, const char type[4], const std::vector<u8>& data) {
    Be32(out, static_cast<u32>(data.size()));
    // An index rather than a pointer, because the inserts may move the storage. The CRC covers
    // type and data but not the length before them.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Be32(out, CrcCompute(0, out.data() + start, static_cast<u32>(out.size() - start)));
}

}  // namespace

// Starting from 1, the single byte 0x61 brings both sums to 98, giving 0x00620062.
u32 PngAdler32(u32 adler, const u8* data, size_t size) {
    u32 a = adler & 0xFFFF, b = adler >> 16;
    while (size) {
        const size_t run = size < ADLER_RUN ? size : ADLER_RUN;
        for (size_t i = 0; i < run; ++i) {
            a += data[i];
            b += a;
        }
        a %= ADLER_MOD;
        b %= ADLER_MOD;
        data += run;
        size -= run;
    }
    return b << 16 | a;
}

std::vector<u8> PngEncode(u32 width, u32 height, u32 channels, const u8* rows, u32 pitch) {
    // The edges are tested before width * channels is computed, which keeps that product at 65536
    // or less.
    if (!rows || width == 0 || height == 0 || width > PNG_MAX_EDGE || height > PNG_MAX_EDGE ||
        (channels != 3 && channels != 4) || pitch < width * channels)
        return {};
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    std::vector<u8> raw;
    raw.reserve((rowBytes + 1) * height);
    for (u32 y = 0; y < height; ++y) {
        raw.push_back(FILTER_NONE);
        const u8* row = rows + static_cast<size_t>(y) * pitch;
        raw.insert(raw.end(), row, row + rowBytes);
    }

    std::vector<u8> z;
    // Five header bytes for each full block; the 16 covers the zlib header, a partial block's
    // header and the Adler-32, 11 bytes together.
    z.reserve(raw.size() + raw.size() / STORED_MAX * 5 + 16);
    z.push_back(ZLIB_CMF);
    z.push_back(ZLIB_FLG);
    size_t at = 0;
    // 100000 raw bytes become blocks of 65535 and 34465, the second marked last. 34465 is 0x86A1,
    // so its length is stored as A1 86 and the complement as 5E 79.
    do {
        const u32 n = static_cast<u32>(raw.size() - at < STORED_MAX ? raw.size() - at : STORED_MAX);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        z.push_back(static_cast<u8>(n));
        z.push_back(static_cast<u8>(n >> 8));
        z.push_back(static_cast<u8>(~n));
        z.push_back(static_cast<u8>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // Summed over the raw bytes without the block headers, and stored high byte first, unlike the
    // block lengths.
    Be32(z, PngAdler32(1, raw.data(), raw.size()));

    std::vector<u8> header;
    Be32(header, width);
    Be32(header, height);
    header.push_back(DEPTH_8);
    header.push_back(channels == 4 ? COLOUR_RGBA : COLOUR_RGB);
    header.push_back(0);  // deflate
    header.push_back(0);  // adaptive filtering (every row says none)
    header.push_back(0);  // not interlaced

    std::vector<u8> png(SIGNATURE, SIGNATURE + sizeof SIGNATURE);
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}

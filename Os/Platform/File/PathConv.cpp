#include "Os/Platform/File/PathConv.h"

#include "Base/rtl/EdError.h"

namespace {

bool IsTrail(u8 b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

bool PathConvToSysN(char* out, u32 size, const char16_t* path, u32 count) {
    ASSERT(out || !size);
    ASSERT(path || !count);
    if (!size) return false;
    u32 n = 0;
    auto put = [&](u32 b) {
        if (n + 1 >= size) return false;
        out[n++] = static_cast<char>(b);
        return true;
    };
    for (u32 i = 0; i < count; ++i) {
        u32 c = path[i];
        bool ok;
        if (c == u'\\') {
            ok = put('/');
        } else if (c < 0x80) {
            ok = put(c);
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            ok = put(c - 0xDC00);  // a byte that came in undecodable
        } else if (c < 0x800) {
            ok = put(0xC0 | (c >> 6)) && put(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && path[i + 1] >= 0xDC00 &&
                   path[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (path[++i] - 0xDC00);
            ok = put(0xF0 | (c >> 18)) && put(0x80 | ((c >> 12) & 0x3F)) && put(0x80 | ((c >> 6) & 0x3F)) &&
                 put(0x80 | (c & 0x3F));
        } else {
            // Other unpaired surrogates are encoded unit by unit.
            ok = put(0xE0 | (c >> 12)) && put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
        }
        if (!ok) {
            out[0] = 0;
            return false;
        }
    }
    out[n] = 0;
    return true;
}

bool PathConvToSys(char* out, u32 size, const char16_t* path) {
    ASSERT(path);
    u32 count = 0;
    while (path[count]) ++count;
    return PathConvToSysN(out, size, path, count);
}

const char16_t* PathConvToShown(char16_t* out, u32 size, const char16_t* path) {
    ASSERT(out && size && path);
    u32 i = 0;
    for (; i + 1 < size && path[i]; ++i) out[i] = path[i] == u'\\' ? u'/' : path[i];
    out[i] = 0;
    return out;
}

bool PathConvFromSysN(char16_t* out, u32 size, const char* sysPath, u32 count) {
    ASSERT(out || !size);
    ASSERT(sysPath || !count);
    if (!size) return false;
    const u8* s = reinterpret_cast<const u8*>(sysPath);
    u32 n = 0;
    auto put = [&](u32 unit) {
        if (n + 1 >= size) return false;
        out[n++] = static_cast<char16_t>(unit);
        return true;
    };
    for (u32 i = 0; i < count;) {
        const u8 b = s[i];
        u32 c = 0, need = 0, min = 0;
        if (b < 0x80) {
            c = b, need = 0;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1F, need = 1, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F, need = 2, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07, need = 3, min = 0x10000;
        } else {
            need = ~0u;
        }
        bool valid = need != ~0u && i + need < count;
        for (u32 k = 1; valid && k <= need; ++k) {
            if (!IsTrail(s[i + k]))
                valid = false;
            else
                c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (valid && need && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
        bool ok;
        if (!valid) {
            ok = put(0xDC00 + b);  // kept as its byte, so the name goes out unchanged
            i += 1;
        } else {
            i += need + 1;
            if (c == '/')
                ok = put(u'\\');
            else if (c < 0x10000)
                ok = put(c);
            else
                ok = put(0xD800 + ((c - 0x10000) >> 10)) && put(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        if (!ok) {
            out[0] = 0;
            return false;
        }
    }
    out[n] = 0;
    return true;
}

bool PathConvFromSys(char16_t* out, u32 size, const char* sysPath) {
    ASSERT(sysPath);
    u32 count = 0;
    while (sysPath[count]) ++count;
    return PathConvFromSysN(out, size, sysPath, count);
}

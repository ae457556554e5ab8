// SHA-1 hashing and RC4 stream-cipher keys.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

enum : u32 {
    CPT_HASH_SHA1 = 0,  // the only hash algorithm
    CPT_KEY_RC4 = 1,    // the only key algorithm
    CPT_HASH_SIZE = 20,
};

// SHA-1 over one buffer or several in order. out receives the five chaining words H0..H4 as
// little-endian u32 values (each 4-byte group reversed against the usual digest byte order).
void CptHash(u32 algorithm, void* out, u32 size, const void* data);
void CptHashBuffers(u32 algorithm, void* out, u32 count, const void* const* data, const u32* sizes);

// SHA-1 internals. The chaining words live in the caller's 20-byte result area.
struct CptShaContext {
    u32 bitCountLow;
    u32 bitCountHigh;
    u8 block[64];
};
void CptShaInit(CptShaContext* context, u32* result);
void CptShaUpdate(CptShaContext* context, u32* result, const void* data, u32 size);
void CptShaFinal(CptShaContext* context, u32* result);
// The 80-round compression of one block of 16 big-endian-ordered words.
void CptShaTransform(u32* state, const u32* blockWords);
// Byte swap of count words in place.
void CptShaSwap32(u32* words, u32 count);

// RC4 state: the standard key schedule and output step.
struct CptRc4State {
    u32 i;
    u32 j;
    u8 s[256];
};
void CptRc4Init(CptRc4State* state, u32 size, const void* key);  // size > 0, key non-null
// out = in XOR keystream over size bytes; out may equal in.
void CptRc4Crypt(CptRc4State* state, void* out, const void* in, u32 size);

// Folds size bytes of source into 20 bytes and passes them through the fixed mixing step.
void CptKeyMix(u32 size, const void* source, u8* out20);

// RC4 keys behind handles (type name "HCryptKey", access key 'cryp').
using HCryptKey = HandleRecord*;
inline constexpr u32 CPT_KEY_HANDLE_TAG = HandleKey("cryp");

// The object behind an HCryptKey.
class CCryptKey : public HandleObject {
public:
    virtual void Crypt(void* out, const void* in, u32 size);  // continues the key stream
    virtual u32 Query() const { return 1; }
    CptRc4State m_rc4;
};

// algorithm must be CPT_KEY_RC4; close the handle with HandleClose.
HCryptKey CptKeyCreate(u32 algorithm, u32 keySize, const void* key);
// out is resized to 20 bytes and receives CptKeyMix of the source (algorithm CPT_KEY_RC4).
void CptKeyDerive(u32 algorithm, u32 size, const void* source, Array<u8>* out);
// out is resized to size bytes: in XOR the key's stream, which advances.
void CptCrypt(HCryptKey key, Array<u8>* out, u32 size, const void* in);

// Strings: every function in an 8-bit form (suffix A) and a 16-bit form (char16_t, no suffix).
// Sizes and counts are in characters of the string's own width; a size includes the terminator.
// Bounded writers terminate whenever size >= 1 and write nothing when size is 0.
#pragma once
#include <cstdarg>

#include "Base/rtl/Types.h"

template <class T>
class Array;  // Base/rtl/Array.h

inline constexpr u32 STR_NO_LIMIT = 0xFFFFFFFFu;

// Separators the program tokenises with: blank, double quote, tab, CR, LF and 0x1A.
inline constexpr char16_t STR_TOKEN_SEPARATORS[] = u" \"\t\r\n\x1A";

u32 StrLenA(const char* s);
u32 StrLen(const char16_t* s);
// Length, reading no further than `max` characters (texts from outside that may lack a terminator).
u32 StrLenMax(const char16_t* s, u32 max);
// Byte size with terminator: length + 1, or (length + 1) * 2.
u32 StrBytesA(const char* s);
u32 StrBytes(const char16_t* s);
// 3 * length + 1: a buffer of this many bytes always holds StrToUtf8 of s.
u32 StrUtf8MaxBytes(const char16_t* s);

// Copy at most size - 1 characters; always terminated.
void StrCopyA(char* dst, const char* src, u32 size);
void StrCopy(char16_t* dst, const char16_t* src, u32 size);
// As StrCopy; returns the characters copied (without terminator).
u32 StrCopyLenA(char* dst, const char* src, u32 size);
u32 StrCopyLen(char16_t* dst, const char16_t* src, u32 size);
// As StrCopy with A-Z turned into a-z.
void StrCopyLowerA(char* dst, const char* src, u32 size);
void StrCopyLower(char16_t* dst, const char16_t* src, u32 size);
// A-Z turned into a-z in place, at most size - 1 characters.
void StrToLowerA(char* str, u32 size);
void StrToLower(char16_t* str, u32 size);
// A-Z and 0xC0..0xDD plus 0x20, except 0xD7 and 0xD8 (0xDE is outside the range).
char16_t StrCharToLower(char16_t ch);

// Append src to the string in dst (size is the whole buffer); always terminated; returns the end.
char* StrCatA(char* dst, const char* src, u32 size);
char16_t* StrCat(char16_t* dst, const char16_t* src, u32 size);

// Compare at most n characters, stopping after a terminator: -1, 0 or 1. 8-bit characters compare
// signed, 16-bit unsigned. The I forms fold A-Z to a-z (ASCII only).
int StrCmpA(const char* a, const char* b, u32 n = STR_NO_LIMIT);
int StrCmp(const char16_t* a, const char16_t* b, u32 n = STR_NO_LIMIT);
int StrCmpIA(const char* a, const char* b, u32 n = STR_NO_LIMIT);
int StrCmpI(const char16_t* a, const char16_t* b, u32 n = STR_NO_LIMIT);

// First ch among the first n characters; the terminator is searched too (ch 0 finds the end).
const char* StrChrA(const char* str, char ch, u32 n = STR_NO_LIMIT);
const char16_t* StrChr(const char16_t* str, char16_t ch, u32 n = STR_NO_LIMIT);
// Last ch before the terminator; null if none.
const char* StrChrRevA(const char* str, char ch);
const char16_t* StrChrRev(const char16_t* str, char16_t ch);
// First occurrence of sub (ASCII case folded in the I forms); an empty sub returns str.
const char* StrStrA(const char* str, const char* sub);
const char16_t* StrStr(const char16_t* str, const char16_t* sub);
const char* StrStrIA(const char* str, const char* sub);
const char16_t* StrStrI(const char16_t* str, const char16_t* sub);

// A copy on the program heap; free it with MemFree.
char* StrDupA(const char* str);
char16_t* StrDup(const char16_t* str);
// Replace the string owned by *holder: the old copy is freed, then a heap copy of text is stored
// (null for a null text).
void OwnedStrSet(char16_t** holder, const char16_t* text);

// The character of the low 4 bits from "0123456789ABCDEF".
char StrHexDigit(u32 v);

// Number parsing. end (optional) receives the position after the number, or str when none.
// StrToInt takes the base from the prefix (0x hexadecimal, 0 octal, else decimal) and saturates
// at the 32-bit limits; StrToUnsigned with base 0 does the same, and negates a leading '-' modulo
// 2^32 as the C library does.
double StrToFloat(const char16_t* str, const char16_t** end);
i32 StrToIntA(const char* str, const char** end);
i32 StrToInt(const char16_t* str, const char16_t** end);
u32 StrToUnsignedA(const char* str, const char** end, u32 base);
u32 StrToUnsigned(const char16_t* str, const char16_t** end, u32 base);

// The program's string hash over at most n characters (8-bit characters sign-extended). The I
// forms turn a-z into A-Z first.
u32 StrHashA(const char* str, u32 n = STR_NO_LIMIT);
u32 StrHash(const char16_t* str, u32 n = STR_NO_LIMIT);
u32 StrHashIA(const char* str, u32 n = STR_NO_LIMIT);
u32 StrHashI(const char16_t* str, u32 n = STR_NO_LIMIT);

// Bounded formatting with the C printf conversions (d i u x X o c p f F e E g G a A s S n %;
// flags - + blank # 0; width and precision, also as *; lengths hh h l ll z j t L I32 I64).
// Width rule: in 8-bit formats "%s"/"%c" are 8-bit and "%S"/"%C" 16-bit; in 16-bit formats "%s"/"%c"
// are 16-bit and "%S"/"%C" 8-bit; "%hs" is always 8-bit and "%ls"/"%ws" always 16-bit. 16-bit text
// printed into 8-bit output is UTF-8 encoded (a valid surrogate pair as one character, other units
// one by one); 8-bit text printed into 16-bit output is decoded as UTF-8 (a bad byte becomes
// U+FFFD). A precision on a string bounds both the characters read and the characters written.
// "%p" prints 16 upper-case hex digits; "%n" stores nothing.
// Returns the length written; when the output does not fit (or exactly fills the buffer) the first
// size - 1 characters are kept, terminated, and size - 1 is returned. Size 0 writes nothing and
// returns 0. A text from outside is never a format: print it through "%s".
int StrPrintfA(char* dst, u32 size, const char* format, ...);
int StrVPrintfA(char* dst, u32 size, const char* format, va_list args);
int StrPrintf(char16_t* dst, u32 size, const char16_t* format, ...);
int StrVPrintf(char16_t* dst, u32 size, const char16_t* format, va_list args);

// Formatting appended to a growable character array that holds a terminated string (or nothing):
// the terminator is replaced by the output, which is terminated again; the count includes the
// terminator. A non-empty array whose last element is not 0 is a failed check.
void StrPrintfArrayA(Array<char>* array, const char* format, ...);
void StrVPrintfArrayA(Array<char>* array, const char* format, va_list args);
void StrPrintfArray(Array<char16_t>* array, const char16_t* format, ...);
void StrVPrintfArray(Array<char16_t>* array, const char16_t* format, va_list args);

// Takes the next token at *cursor into token (at most size - 1 characters kept, the rest consumed).
// Separators are skipped; a double quote among them starts a quoted token that runs to the next
// double quote, which it consumes. Returns 1 when a character was taken or the token was quoted,
// else 0 (nothing left). With size 0 the cursor only moves past one token.
int StrTokenize(const char16_t** cursor, char16_t* token, u32 size,
                const char16_t* separators = STR_TOKEN_SEPARATORS);
// As StrTokenize into an empty array (a non-empty one is a failed check): every character of the
// token and a terminator are appended.
int StrTokenizeArray(const char16_t** cursor, Array<char16_t>* token,
                     const char16_t* separators = STR_TOKEN_SEPARATORS);

// UTF-8 of src into size bytes, each 16-bit unit by itself (a surrogate pair gives two three-byte
// sequences); a unit that does not fit ends the output, one byte always stays for the terminator.
// Returns the bytes written without terminator.
u32 StrToUtf8(char* dst, const char16_t* src, u32 size);

// Encodes one code point (up to 0x10FFFF; surrogate units stand for themselves) into out, which
// holds at least 4 bytes; returns the byte count.
u32 StrUtf8EncodeChar(u32 cp, char* out);

// Walks blocks of consecutive terminated strings: the string at *cursor, with *cursor moved past
// its terminator; null (cursor unchanged) when no terminator lies before end.
const char16_t* StrCursorNext(const char16_t** cursor, const char16_t* end);
const char* StrCursorNextA(const char** cursor, const char* end);

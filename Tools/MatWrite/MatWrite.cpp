// Writers of material images and shader code. Every word goes through the little-endian writer;
// rel words are filled in once their targets are placed.
#include "Tools/MatWrite/MatWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/rtl/ByteOrder.h"

namespace {

// Read as little-endian bytes these spell SHAD and TECH, so Word() can write them and get the same
// result as Tag() with the text.
constexpr u32 TAG_SHAD = 0x44414853, TAG_TECH = 0x48434554;
constexpr u32 PARAM_MODIFIER_SHIFT = 24;

// Growing byte buffer for the whole output. Positions are kept as byte offsets rather than
// pointers, because each append may move the vector's storage. A writer puts down a zero word,
// keeps its offset and later fills it with Rel() or Set().
class Out {
public:
    std::vector<u8> b;
    u32 Word(u32 v) {
        const u32 at = Size();
        b.resize(at + 4);
        LeWrite32(b.data() + at, v);
        return at;
    }
    // Returns the offset of the first word. For an empty list nothing is written and the result is
    // the current end, so a rel word made from it points at whatever is placed next.
    u32 Words(const std::vector<u32>& w) {
        const u32 at = Size();
        for (u32 v : w) Word(v);
        return at;
    }
    u32 Tag(const char* tag) {
        const u32 at = Size();
        b.insert(b.end(), tag, tag + 4);
        return at;
    }
    // A zero-ended string padded to a word.
    u32 Text(const std::string& s) {
        // The zero byte goes in before rounding, so a text with a length that is a multiple of
        // four still ends in zero: starting on a word boundary, "abc" takes 4 bytes and "abcd"
        // takes 8.
        const u32 at = Size();
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        b.resize((b.size() + 3) & ~size_t(3));
        return at;
    }
    // The stored value is the distance from the rel word itself, not from the start of the buffer:
    // a field at 20 with its target at 48 holds 28. That is why a finished chunk can be copied
    // into a larger image without touching its rel words.
    void Rel(u32 field, u32 target) { LeWrite32(b.data() + field, target - field); }
    void Set(u32 at, u32 v) { LeWrite32(b.data() + at, v); }
    u32 Size() const { return u32(b.size()); }
};

// Puts down a seven-word header with zeros for what is not known yet, then the tokens, then the
// constant tables, filling each header word as its data is placed. The entry argument is the
// offset of the caller's table slot, which is pointed at this record.
void WriteShader(Out& w, u32 entry, const MatWriteShader& s) {
    const u32 rec = w.Word(TAG_SHAD);
    w.Rel(entry, rec);
    const u32 size = w.Word(0);
    w.Word(u32(s.tokens.size()));
    const u32 code = w.Word(0);
    w.Word(u32(s.constants.size()));
    const u32 placements = w.Word(0);
    const u32 names = w.Word(0);
    w.Rel(code, w.Words(s.tokens));
    // Without constants both rel words stay zero instead of pointing past the tokens.
    if (!s.constants.empty()) {
        w.Rel(placements, w.Size());
        // Shift binds tighter than or, so first fills the low half and count the high half: first
        // 4 and count 2 give 0x00020004. This needs first to stay below 0x10000.
        for (const MatWriteConstant& c : s.constants) w.Word(c.first | c.count << 16);
        w.Rel(names, w.Size());
        std::vector<u32> fields;
        // All name slots are reserved before any text is written, since the texts vary in length
        // and would otherwise break up the table.
        for (size_t i = 0; i < s.constants.size(); ++i) fields.push_back(w.Word(0));
        for (size_t i = 0; i < s.constants.size(); ++i) w.Rel(fields[i], w.Text(s.constants[i].name));
    }
    // The size leaves out the tag and the size word, hence the 8. Two tokens and no constants make
    // 28 + 8 = 36 bytes, and 28 is stored.
    w.Set(size, w.Size() - rec - 8);
}

void WritePass(Out& w, u32 entry, const MatWritePass& d) {
    // Tag() copies exactly four bytes, so d.tag must hold at least that many.
    const u32 rec = w.Tag(d.tag);
    w.Rel(entry, rec);
    const u32 size = w.Word(0);
    // renderWords replaces the count in the header only; the render block is still written at its
    // real length.
    w.Word(d.renderWords == MAT_WRITE_NONE ? u32(d.render.size()) : d.renderWords);
    const u32 render = w.Word(0);
    w.Word(u32(d.samplers.size()));
    const u32 list = w.Word(0);
    w.Word(d.pixel);
    w.Word(d.vertex);
    w.Word(u32(d.descriptors.size()));
    const u32 descriptors = w.Word(0);
    const u32 transforms = w.Word(0);
    w.Word(d.keyFlags);
    w.Word(d.flags);
    // The data order differs from the header order, with the render block last. Each block is
    // found through its rel word, so an empty list simply shares its offset with the next block.
    w.Rel(list, w.Words(d.samplers));
    w.Rel(descriptors, w.Words(d.descriptors));
    w.Rel(transforms, w.Words(d.transforms));
    w.Rel(render, w.Words(d.render));
    w.Set(size, w.Size() - rec - 8);
}

void WriteTechnique(Out& w, u32 entry, const MatWriteTechnique& t) {
    const u32 rec = w.Word(TAG_TECH);
    w.Rel(entry, rec);
    const u32 size = w.Word(0);
    const u32 name = w.Word(0);
    w.Word(0);
    w.Word(u32(t.passes.size()));
    const u32 table = w.Word(0);
    w.Word(t.ps | u32(t.vs) << 16);
    w.Rel(name, w.Text(t.name));
    w.Rel(table, w.Size());
    std::vector<u32> fields;
    for (size_t p = 0; p < t.passes.size(); ++p) fields.push_back(w.Word(0));
    // Set before the passes are written, so the size covers the header, name and pass table but
    // not the passes, which carry sizes of their own. A 4-byte name and two passes give 28 + 4 + 8
    // - 8 = 32.
    w.Set(size, w.Size() - rec - 8);
    for (size_t p = 0; p < t.passes.size(); ++p) WritePass(w, fields[p], t.passes[p]);
}

// Encodes one register operand. MAT_WHOLE stands for the full write mask on a destination and for
// the identity swizzle on a source. A destination's mod is ORed in as it is and must already sit
// at its final bits, while a source's mod is a small number of which the low four bits are moved
// to bit 24.
u32 Param(const MatWriteReg& r, bool dest) {
    if (dest)
        return GxTokenDest(r.type, r.num, r.maskOrSwizzle == MAT_WHOLE ? GX_MASK_ALL : r.maskOrSwizzle) |
               r.mod;
    const u32 swizzle = r.maskOrSwizzle == MAT_WHOLE ? GX_SWIZZLE_IDENTITY : r.maskOrSwizzle;
    return GxTokenSource(r.type, r.num, swizzle, false, false) | (r.mod & 0xF) << PARAM_MODIFIER_SHIFT;
}

}  // namespace

// Starts with three pairs of count and table rel, then places samplers, shaders and techniques in
// that order. Each table is reserved whole before its records, so its slots stay contiguous while
// the records vary in size.
std::vector<u8> MatWriteShaderChunk(const MatWriteShaderBlock& c) {
    Out w;
    w.Word(u32(c.samplers.size()));
    const u32 samplerTable = w.Word(0);
    w.Word(u32(c.shaders.size()));
    const u32 shaderTable = w.Word(0);
    w.Word(u32(c.techniques.size()));
    const u32 techTable = w.Word(0);

    w.Rel(samplerTable, w.Size());
    std::vector<u32> entries;
    for (size_t i = 0; i < c.samplers.size(); ++i) entries.push_back(w.Word(0));
    for (size_t i = 0; i < c.samplers.size(); ++i) {
        const MatWriteSampler& s = c.samplers[i];
        w.Rel(entries[i], w.Word(s.slot));
        w.Word(s.words == MAT_WRITE_NONE ? u32(s.block.size()) : s.words);
        const u32 field = w.Word(0);
        w.Rel(field, w.Words(s.block));
    }
    w.Rel(shaderTable, w.Size());
    entries.clear();
    for (size_t i = 0; i < c.shaders.size(); ++i) entries.push_back(w.Word(0));
    for (size_t i = 0; i < c.shaders.size(); ++i) WriteShader(w, entries[i], c.shaders[i]);
    // Same value as Rel() plus techTableShift. The shift changes only the stored distance, not
    // where the table lies: with the field at 20, the table at 100 and a shift of 4, the word
    // holds 84.
    w.Set(techTable, w.Size() - techTable + c.techTableShift);
    entries.clear();
    for (size_t i = 0; i < c.techniques.size(); ++i) entries.push_back(w.Word(0));
    for (size_t i = 0; i < c.techniques.size(); ++i) WriteTechnique(w, entries[i], c.techniques[i]);
    return w.b;
}

std::vector<u8> MatWriteImage(const MatWriteHead& head, const std::vector<u8>& chunk) {
    Out w;
    w.Tag("AMAT");
    w.Word(MAT_WRITE_VERSION);
    w.Tag("GRMT");
    w.Word(MAT_WRITE_HEAD_BYTES);
    // Four single bytes make up one word, which keeps the words after them aligned.
    w.b.push_back(head.texCoordRange);
    w.b.push_back(head.textureCount);
    w.b.push_back(head.transformRange);
    w.b.push_back(head.sortCode);
    w.Word(head.flags | u32(head.cubeMask) << 16);
    for (u32 m : head.levelMasks) w.Word(m);
    // An empty chunk leaves out the whole section, tag and size included.
    if (!chunk.empty()) {
        w.Tag("DX9S");
        w.Word(u32(chunk.size()));
        w.b.insert(w.b.end(), chunk.begin(), chunk.end());
    }
    return w.b;
}

// Builds maskWords words of presence bits followed by one value per state. The values carry no
// state number, so ascending order is what ties them to the bits. With two mask words, {35, 7} and
// {3, 9} become 8, 8, 9, 7. Every state must be below maskWords * 32 and appear once.
std::vector<u32> MatWriteStateBlock(u32 maskWords, const std::vector<std::pair<u32, u32>>& states) {
    std::vector<std::pair<u32, u32>> sorted = states;
    std::sort(sorted.begin(), sorted.end());
    std::vector<u32> block(maskWords, 0);
    for (const auto& [state, value] : sorted) {
        block[state / 32] |= 1u << (state % 32);
        block.push_back(value);
    }
    return block;
}

// ---- Shader code -----------------------------------------------------------------------------------

MatWriteCode& MatWriteCode::Emit(u32 op, MatWriteReg dest, std::initializer_list<MatWriteReg> sources,
                                 u32 extra) {
    // The instruction's length counts the parameter words after it, destination included: two
    // sources give 3, for four words in all.
    m_words.push_back(GxTokenInstruction(op, u32(1 + sources.size())) | extra);
    m_words.push_back(Param(dest, true));
    for (const MatWriteReg& s : sources) m_words.push_back(Param(s, false));
    return *this;
}

MatWriteCode& MatWriteCode::Op(u32 op, MatWriteReg dest, std::initializer_list<MatWriteReg> sources) {
    return Emit(op, dest, sources, 0);
}

MatWriteCode& MatWriteCode::CoOp(u32 op, MatWriteReg dest, std::initializer_list<MatWriteReg> sources) {
    return Emit(op, dest, sources, MAT_COISSUE);
}

MatWriteCode& MatWriteCode::Def(u32 constant, float x, float y, float z, float w) {
    m_words.push_back(GxTokenInstruction(GX_OP_DEF, 5));
    m_words.push_back(GxTokenDest(GX_REG_CONST, constant, GX_MASK_ALL));
    // The floats go in as their raw bits, so 1.0f becomes 0x3F800000. With the destination that
    // makes the five parameters announced above.
    for (float f : {x, y, z, w}) m_words.push_back(std::bit_cast<u32>(f));
    return *this;
}

MatWriteCode& MatWriteCode::DclPosition(u32 input) {
    m_words.push_back(GxTokenInstruction(GX_OP_DCL, 2));
    m_words.push_back(GxTokenUsage(GX_USAGE_POSITION, 0));
    m_words.push_back(GxTokenDest(GX_REG_INPUT, input, GX_MASK_ALL));
    return *this;
}

MatWriteCode& MatWriteCode::Tex(u32 stage) {
    m_words.push_back(GxTokenInstruction(MAT_OP_TEX, 1));
    m_words.push_back(GxTokenDest(MAT_REG_TEXTURE, stage, GX_MASK_ALL));
    return *this;
}

// The end token goes on a copy, so the builder can take more instructions and be finished again.
std::vector<u32> MatWriteCode::Done() const {
    std::vector<u32> code = m_words;
    code.push_back(GX_SHADER_END);
    return code;
}

// Each line begins with a newline and three spaces, and each byte brings its own leading space and
// trailing comma. Bytes 1 and 2 give one line reading 0x01, 0x02, before the closing brace.
std::string MatWriteByteArray(const char* name, const std::vector<u8>& bytes) {
    constexpr size_t BYTES_PER_LINE = 16;
    std::string s = std::string("const u8 ") + name + "[] = {";
    char text[16];
    for (size_t k = 0; k < bytes.size(); ++k) {
        s += k % BYTES_PER_LINE == 0 ? "\n   " : "";
        std::snprintf(text, sizeof text, " 0x%02x,", bytes[k]);
        s += text;
    }
    return s + "\n};\n";
}

namespace {

// The file's whole content when it is a regular file that can be read; false otherwise.
bool ReadRegular(const char* path, std::string* out) {
    struct stat st;
    // Checked before opening, because opening a pipe could block and reading a device could
    // consume its data.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    out->clear();
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out->append(buf, n);
    // fread returns 0 both at the end and on an error; only ferror tells a complete read from a
    // broken one.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Writes all bytes to the descriptor; false with errno set.
bool WriteAll(int fd, const std::string& bytes) {
    // write may take fewer bytes than asked, so the loop goes on from where the last call stopped
    // and retries when a signal interrupts it.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero return sets no errno, and the caller prints errno as the reason.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Returns 0 when the output holds the source or help was asked for, 1 when writing fails and 2 for
// wrong arguments.
int MatWriteSourceMain(int argc, char** argv, const std::string& source, const char* what) {
    const char* program = argc > 0 ? argv[0] : "generator";
    auto usage = [&](std::FILE* to) {
        std::fprintf(
            to,
            "usage: %s <output .cpp>\n"
            "  Writes %s as C++ source. A file that already holds exactly that source is left\n"
            "  untouched; otherwise the source goes to a temporary file beside it that is then moved\n"
            "  into place, so a failed write never leaves the file cut short.\n",
            program, what ? what : "the built-in material images");
    };
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        return 0;
    }
    // A leading dash is always taken as an option, so a file with such a name has to be given as
    // ./-name.
    if (argc != 2 || argv[1][0] == 0 || argv[1][0] == '-') {
        if (argc == 2 && argv[1][0] == '-')
            std::fprintf(stderr, "%s: unknown option '%s'\n", program, argv[1]);
        usage(stderr);
        return 2;
    }
    const char* path = argv[1];
    std::string old;
    if (ReadRegular(path, &old) && old == source) return 0;  // unchanged: nothing rebuilds
    struct stat st;
    const bool exists = stat(path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe takes the bytes where it is; nothing can be moved over it.
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0 || !WriteAll(fd, source) || close(fd) != 0) {
            std::fprintf(stderr, "%s: cannot write %s: %s\n", program, path, std::strerror(errno));
            return 1;
        }
        return 0;
    }
    // The temporary file sits in the target's own directory because rename cannot cross file
    // systems. mkstemp replaces the six X characters in place, so temp then holds the real name.
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot create a temporary file beside %s: %s\n", program, path,
                     std::strerror(errno));
        return 1;
    }
    // The mode a new file would get (mkstemp makes it private), or the file's own.
    mode_t mode = exists ? st.st_mode & 07777 : 0;
    if (!exists) {
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // The mode and the flushed data come before the rename, so the final name never refers to a
    // file that is still incomplete.
    const bool written = WriteAll(fd, source) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    // Saved because the close below may overwrite errno.
    const int writeError = errno;
    // close stands first in the condition so that it runs even when writing has failed.
    if (close(fd) != 0 || !written) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program, temp.c_str(),
                     std::strerror(written ? errno : writeError));
        unlink(temp.c_str());
        return 1;
    }
    // rename swaps the file in as one step; readers see either the old content or the new.
    if (rename(temp.c_str(), path) != 0) {
        std::fprintf(stderr, "%s: cannot move %s to %s: %s\n", program, temp.c_str(), path,
                     std::strerror(errno));
        unlink(temp.c_str());
        return 1;
    }
    return 0;
}

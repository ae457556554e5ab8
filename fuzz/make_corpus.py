"""usage: make_corpus.py [--seeds PROGRAM] [--check] [corpus folder]
  Writes the seed corpora of the fuzz targets (default folder: fuzz/corpus beside this script), one
  folder per target: the small valid inputs laid out below, in each decoder's format as the harness
  reads it, and with --seeds those that PROGRAM (qz_fuzz_seeds, built with -DQZ_FUZZ=ON) writes with
  the project's own writers; then the corpus is exactly their output (the folder is emptied first).
  Inputs kept from fuzz runs lie apart, in fuzz/kept/. --check writes everything into a temporary
  folder instead and compares it with the corpus folder: a file missing, extra or different fails."""
import filecmp
import os
import shutil
import subprocess
import struct
import sys
import tempfile


def usage(code):
    print(__doc__, file=sys.stdout if code == 0 else sys.stderr)
    sys.exit(code)


args = sys.argv[1:]
SEEDS, CHECK, FOLDER = None, False, None
while args:
    a = args.pop(0)
    if a in ("-h", "--help"):
        usage(0)
    elif a == "--seeds" and args:
        SEEDS = os.path.abspath(args.pop(0))
    elif a == "--check":
        CHECK = True
    elif not a.startswith("-") and FOLDER is None:
        FOLDER = a
    else:
        usage(2)
if CHECK and not SEEDS:
    usage(2)
CORPUS = FOLDER or os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
if CHECK:
    ROOT = tempfile.mkdtemp(prefix="qz-corpus-")
else:
    ROOT = CORPUS
    if SEEDS and os.path.isdir(ROOT):
        shutil.rmtree(ROOT)
    os.makedirs(ROOT, exist_ok=True)


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def u16le(text):
    return text.encode("utf-16-le")


def words(ws):
    return b"".join(struct.pack("<H", w) for w in ws)


def dep_table(records):
    out = struct.pack("<I", 0)
    for data_id, name_id, deps in records:
        out += struct.pack("<II", data_id, name_id)
        out += b"".join(struct.pack("<I", d) for d in deps) + struct.pack("<I", 0)
    return out


def record(base, width, payload=b""):
    return struct.pack("<HHBB", 6 + len(payload), base, width, 0) + payload


def text_record(text):
    return record(0, 16, u16le(text))


def string_file(records, count=16):
    out = b""
    for i in range(count):
        out += records.get(i, record(0, 1))
    return out


# Markup: tags with parameters, nesting and a quote.
for i, t in enumerate(["<b>bold</b>", "<c=@warning>x</c><c=#ff00ff00>y</c>", "<a=2>left</a><p>",
                       "<img=\"1234\" size=(16,16)>", "<quote=3>abc<br>", "<font=\"Big\"><i>t</i></font>",
                       # The layout: floats, bullets, wrapped links, breaks and bad values.
                       "\u0001<img fileId=12,5 size=(32,32) halign=left textFlow=1>text beside a picture",
                       "\u0004<li size=(8,8)>one</li><li>two</li><indent>deeper</indent>",
                       "\u0002<a=1 color=#102030 hoverColor=@Label>a link that wraps</a><brx>after",
                       "<b size=(3;4) viewSize=(1,2,3) fileId=1 fileId=2>x<p>y<",
                       "<quote=4294967295><c=0x123456789>z"]):
    put("fuzz_markup", "seed%d" % i, u16le(t))

# Coded strings: an id, a literal run, a nested string, numbers and keys.
V = 0x100
for i, ws in enumerate([[V + 5, 0], [V + 5, 0x107, 0x61, 0x62, 1, 0], [V + 5, 0x10A, V + 6, 1, 0],
                        [V + 5, 0x101, V + 3, 0x102, V + 7, 0], [V + 5, 0x8100, 0x107, 0],
                        [V + 5, 2, V + 6, 0]]):
    put("fuzz_text_validate", "seed%d" % i, words(ws))

# Text decode: u16 word count, words, security bits byte, u16 length of file 0, file 0, file 1.
for i, (coded, files) in enumerate([
        ([V + 1], (string_file({1: text_record("hello")}), string_file({}))),
        ([V + 1, 0x101, V + 3], (string_file({1: text_record("n=%num1%")}), b"")),
        ([V + 17], (string_file({}), string_file({1: record(0x41, 5, b"\x21\x04")}))),
        ([V + 1, 0x10A, V + 18, 1], (string_file({1: text_record("outer(%str1%)")}),
                                     string_file({2: text_record("inner")}))),
]):
    data = struct.pack("<H", len(coded)) + words(coded) + b"\x00" + struct.pack("<H", len(files[0]))
    put("fuzz_text_decode", "seed%d" % i, data + files[0] + files[1])

# Dependency tables.
put("fuzz_fc_dep", "seed0", dep_table([(0x10001, 0x101, []), (0x10002, 0x102, [0x101])]))
put("fuzz_fc_dep", "seed1", dep_table([(0x10001, 0x101, [0x102, 0x103]), (0x10002, 0x102, [0x103]),
                                       (0x10003, 0x103, [])]))
put("fuzz_fc_dep", "seed2", dep_table([(0x10001, 0x101, [0x102]), (0x10002, 0x102, [0x101])]))

# Profiles (the harness adds the byte-order mark).
for i, t in enumerate(["[a]\r\nb=1\r\nc=\"quoted value\"\r\n", "; comment\r\n[sec]\r\nk=0x10\r\nk=2\r\n",
                       "[x]\r\nf=1.5\r\nneg=-7\r\n[y]\r\nempty=\r\n"]):
    put("fuzz_profile_parse", "seed%d" % i, u16le(t))

# Command lines: byte 0 odd for the client's switches, even for the typed table.
for i, (mode, t) in enumerate([(1, "-windowed -port:6112 -email=a@b.c"), (1, "-fps 30 -bogus -exit"),
                               (1, "-password= hunter -authsrv=1.2.3.4"), (0, "-f -i=-5 -U:7 -x 1.5 -s \"a b\" req"),
                               (0, "@r opt 12"), (0, "/on- /s=x k1 k2")]):
    put("fuzz_cmd_parse", "seed%d" % i, bytes([mode]) + u16le(t))

# Addresses: default port, then the text.
for i, t in enumerate(["127.0.0.1", "10.1.2.3:6112", " 192.168.0.1:1", "1.2", "255.255.255.255:65535"]):
    put("fuzz_exe_addr", "seed%d" % i, struct.pack("<H", 6112) + u16le(t))

# Settings: values in the order of the harness's names, separated by zero bytes.
put("fuzz_plat_config", "seed0", b"\x00".join([b"headless", b"record", b"wav:/tmp/a.wav",
                                              b"File*=127.0.0.1;Auth1.*=10.0.0.1", b"home", b"1", b"quiet",
                                              b"/tmp/frames:5", b"script.txt", b"800x600", b":0"]))
put("fuzz_plat_config", "seed1", b"\x00".join([b"x11", b"gl", b"alsa:default", b"", b"/abs/home", b"0",
                                              b"core"]))

# Mail server replies: a control byte before each chunk.
for i, t in enumerate([b"220 ready\r\n250 ok\r\n354 go\r\n221 bye\r\n",
                       b"220-multi\r\n220 line\r\n250-ext\r\n250 ok\r\n", b"500 no\r\n" + b"x" * 2000 + b"\r\n220 x\r\n"]):
    put("fuzz_smtp_reply", "seed%d" % i, bytes([40]) + t)

# Web replies.
put("fuzz_diag_http", "seed0", b"HTTP/1.1 200 OK\r\n\r\n<html><BODY>1.2.3.4</Body></html>")
put("fuzz_diag_http", "seed1", b"HTTP/1.1 204 No Content\r\n\r\n")

# Handshake records: step byte, then a nonce record (type 1, length 22) and data.
put("fuzz_msg_handshake", "seed0", bytes([3, 1, 22]) + bytes(range(20)) + b"\x01\x00\x05\x00")
put("fuzz_msg_handshake", "seed1", bytes([0, 2, 6]) + struct.pack("<I", 7))
put("fuzz_msg_handshake", "seed2", bytes([1, 0, 2]))

# Server messages: mode byte, then a plaintext u16 code and fields.
put("fuzz_gc_recv", "seed0", bytes([0]) + struct.pack("<HII", 3, 1, 0))
put("fuzz_gc_recv", "seed1", bytes([1]) + struct.pack("<HII", 10, 1, 0) + struct.pack("<HI", 13, 20))
put("fuzz_gc_recv", "seed2", bytes([2]) + struct.pack("<II", 4, 0) + b"\x00\x00\x00\x00")

# File-server stream: the hello's sequence byte, then (block size - 1, block) pairs of packets.
def fc_packet(seq, kind, body):
    return bytes([seq, kind]) + struct.pack("<H", 4 + len(body)) + body


def fc_blocks(packets):
    out = b""
    for p in packets:
        out += bytes([len(p) - 1]) + p
    return out


put("fuzz_fc_server", "seed0", bytes([0xF1]) + fc_blocks([
    fc_packet(0xF1, 5, struct.pack("<IIII", 0x10001, 5, 5, 0)), fc_packet(0xF1, 6, b"hello")]))
put("fuzz_fc_server", "seed1", bytes([0xF1]) + fc_blocks([
    fc_packet(0xF1, 1, struct.pack("<I", 1)), fc_packet(0xF1, 9, b""), fc_packet(0xF1, 15, struct.pack("<I", 0x10001))]))
put("fuzz_fc_server", "seed2", bytes([0xF1]) + fc_blocks([
    fc_packet(0xF2, 5, struct.pack("<IIII", 0x10002, 8, 4, 7)), fc_packet(0xF2, 6, b"ab"), fc_packet(0xF2, 6, b"cd")]))

# Model files: bloated chunk files of one part, one mesh, one bone and one sequence, plus names and
# collision chunks; one seed is a bare chunk 4000, which the harness also walks whole.
def riff(kind, chunks):
    return b"ffbh" + bytes([kind]) + b"".join(struct.pack("<II", i, len(c)) + c for i, c in chunks)


def model_data(lights=0, emitters=False):
    emitter_block = b""
    if emitters:
        emitter = bytearray(88)
        struct.pack_into("<II", emitter, 4, 0xFFFFFFFF, 0)
        struct.pack_into("<f", emitter, 16, 1.0)
        struct.pack_into("<I", emitter, 80, 1)
        emitter_block = bytes(emitter) + bytes(80)
    head = bytearray(84)
    struct.pack_into("<I", head, 0, 38)
    struct.pack_into("<I", head, 8, 0x08 | (0x02 if lights else 0) | (0x04 if emitters else 0))  # section flags
    head[24], head[28] = 1, 1
    head[48] = lights
    struct.pack_into("<IIIII", head, 52, len(emitter_block), 1 if emitters else 0, 1 if emitters else 0, 0, 1)
    parts = struct.pack("<BBIBB", 0, 0, 0, 0, 1) + struct.pack("<HbIBB", 0x10, 0, 0, 0, 0)
    mesh = struct.pack("<HHIIIIIIII", 0, 0, 3, 3, 3, 3, 0x15, 0, 1, 0) + struct.pack("<HHH", 0, 1, 2)
    mesh += bytes(3 * 32) + struct.pack("<I", 2)
    return bytes(head) + bytes(28 * lights) + parts + mesh + emitter_block


def model_anim():
    head = bytearray(88)
    struct.pack_into("<I", head, 0, 38)
    struct.pack_into("<II", head, 20, 1, 1)
    struct.pack_into("<I", head, 44, 1)
    bounds = struct.pack("<Ifff", 0, 10.0, 20.0, 0.0)
    bone = bytes(12) + struct.pack("<I", 0) + struct.pack("<HHH", 1, 1, 0)
    bone += struct.pack("<I", 0) + bytes(12) + struct.pack("<I", 0) + struct.pack("<ffff", 0, 0, 0, 1)
    sequence = struct.pack("<BIIIBBII", 0, 0x1234, 0, 100000, 0, 0, 0, 0)
    return bytes(head) + bounds + bone + sequence


def names(items):
    return struct.pack("<I", len(items)) + b"".join(u16le(n) + b"\0\0" for n in items)


put("fuzz_model_file", "seed0", riff(2, [(4000, model_data()), (4001, model_anim()),
                                          (4005, names(["body.tex"])), (4013, names(["a.mat", "b"]))]))
put("fuzz_model_file", "seed1", riff(5, [(4000, model_data(lights=2, emitters=True)),
                                          (4008, names(["walk.mdl"])), (4001, model_anim())]))
put("fuzz_model_file", "seed2", riff(2, [(4004, struct.pack("<II", 2, 1) + bytes(16)),
                                          (4007, struct.pack("<II", 1, 1) + bytes(16)),
                                          (4011, struct.pack("<IIII", 1, 1, 0, 1) + bytes(16)),
                                          (4012, struct.pack("<III", 1, 0x1000, 7))]))
put("fuzz_model_file", "seed3", model_data(emitters=True))
put("fuzz_model_file", "seed4", model_anim())


# Stored cloth records: a strip of two triangles with one locked vertex, and a 4 x 4 grid with its
# first row locked and weights. The material is a part number of the model that holds the record.
def stored_cloth(flags, bending, positions, indices, locked, weights, material=0):
    head = struct.pack("<IIIBfBBBHIHBH", 1, 0, material, flags, 1.0, 4, bending, 0, len(positions), len(indices),
                       locked, 0, len(weights))
    body = struct.pack("<I", 0xAB) + b"".join(struct.pack("<I", 9) for _ in range(locked))
    body += b"".join(struct.pack("<fff", *p) for p in positions) + b"".join(struct.pack("<H", i) for i in indices)
    return head + body + b"".join(struct.pack("<HB", v, w) for v, w in weights)


grid = [(x, y, 0.0) for y in range(4) for x in range(4)]
grid_tris = []
for y in range(3):
    for x in range(3):
        a = y * 4 + x
        grid_tris += [a, a + 1, a + 4, a + 4, a + 1, a + 5]
put("fuzz_model_file", "seed5", stored_cloth(0x02, 1, [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)],
                                             [0, 1, 2, 2, 1, 3], 1, [(2, 255)]))
put("fuzz_model_file", "seed6", stored_cloth(0, 1, grid, grid_tris, 4, [(5, 128), (15, 255)]))

# Stored models: one mesh of two triangles with two texture sets and two groups, one bone with
# delta-coded keys, two sequences with a variable, sound and model events, name lists and the
# impostor chunks; a second seed with a cloth set and reduced lists asked for.
def dd_time(a, b, value):
    base = (2 * a - b) & 0xFFFFFFFF
    add = value >= base
    m = value - base if add else base - value
    out = [(m & 0x3F) | (0x40 if add else 0)]
    m >>= 6
    if m:
        out[0] |= 0x80
    for _ in range(3):
        if not m:
            break
        c = m & 0x7F
        m >>= 7
        out.append(c | (0x80 if m else 0))
    if m:
        out.append(m)
    return bytes(out)


def dd_times(times):
    out, a, b = b"", 0, 0
    for t in times:
        out += dd_time(a, b, t)
        a, b = t, a
    return out


def rot_word(p, value):
    up, down = (value - p) & 0xFFFF, (p - value) & 0xFFFF
    sub = down < up
    m = down if sub else up
    out = [(m & 0x3F) | (0x40 if sub else 0)]
    m >>= 6
    if m:
        out[0] |= 0x80
        second = m & 0x7F
        m >>= 7
        out.append(second | (0x80 if m else 0))
        if m:
            out.append(m)
    return bytes(out)


def stored_mesh(flags=0):
    n_vertices, sets = 4, 2
    head = struct.pack("<IIIIIIII", flags, 0, 6, n_vertices, sets, 2, 2, 1)
    body = words([0, 1, 2, 2, 1, 3])
    body += b"".join(struct.pack("<fff", x, y, 0.0) for x, y in [(0, 0), (1, 0), (0, 1), (1, 1)])
    body += words([32768, 16384] * n_vertices)
    body += struct.pack("<HH", 2, 1) + words([5, 3]) + words([8]) + words([0, 1]) + words([0])
    body += words([0x8000, 0x4000] * (n_vertices * sets))
    body += words([2, 2]) + bytes([1, 1]) + bytes([0, 0]) + struct.pack("<H", 0) + bytes(10)
    return head + body


def stored_data(cloth=b"", reduce=0.0):
    head = bytearray(48)
    struct.pack_into("<I", head, 0, 38)
    struct.pack_into("<I", head, 8, 0x08 | 0x02 | (0x20 if cloth else 0) | 0x100)
    head[24] = 1
    struct.pack_into("<Iff", head, 36, 0x1000, reduce, reduce / 2)
    out = bytes(head) + struct.pack("<I", 1) + bytes(28) + bytes(8)
    if cloth:
        out += struct.pack("<II", len(cloth), 1) + cloth
    out += struct.pack("<I", 2) + stored_mesh() + stored_mesh(0x20)
    out += struct.pack("<I", 1) + struct.pack("<I", 1) + struct.pack("<II", 0, 0)
    return out


def stored_anim():
    head = bytearray(44)
    struct.pack_into("<IIIIIII", head, 0, 38, 0, 0x10 | 0x100 | 0x200 | 0x8000 | 0x80, 7, 9, 1, 2)
    out = bytes(head) + struct.pack("<Ifff", 0, 10.0, 20.0, 0.0)
    bone = struct.pack("<fffI", 0, 0, 0, 0) + struct.pack("<HHH", 2, 2, 1)
    bone += dd_times([0, 100]) + bytes(24)
    bone += dd_times([0, 70000]) + rot_word(0, 32767) * 3 + rot_word(32767, 40000) + rot_word(32767, 1) + rot_word(32767, 65535)
    bone += dd_times([5]) + struct.pack("<fff", 1, 1, 1)
    out += struct.pack("<II", 1, 0) + bone
    out += struct.pack("<I", 1) + struct.pack("<I", 500) + bytes([0])
    out += struct.pack("<IIIBBII", 5, 0, 1000, 0, 1, 0, 0) + struct.pack("<IIIBBII", 9, 1000, 2000, 0, 0, 0, 0)
    out += struct.pack("<II", 2, 1)
    out += struct.pack("<iIBBIhhh", 10, 5, 0, 0, 0, 0, 0, 0) + struct.pack("<iIBBIhhh", 0, 0xD3BDF2C9, 0, 0, 0, 0, 0, 0)
    out += struct.pack("<III", 0, 0, 1)
    out += struct.pack("<I", 1) + struct.pack("<i", 50) + bytes([0]) + bytes([0])
    out += struct.pack("<I", 1) + struct.pack("<III", 0, 2, 1) + struct.pack("<II", 0, 10)
    return out


def stored_list(items):
    return struct.pack("<I", 1) + names(items)


put("fuzz_model_bloat", "seed0", riff(5, [(3000, stored_data()), (3001, stored_anim()),
                                           (3003, stored_list(["a.tex"])), (3004, stored_list(["s.wav"])),
                                           (3009, stored_list(["spawn.mdl"])), (3006, struct.pack("<II", 1, 7)),
                                           (3002, struct.pack("<II", 2, 1) + bytes(16)),
                                           (3007, struct.pack("<IIII", 1, 1, 0, 1) + bytes(16)),
                                           (4003, bytes(16)), (4010, bytes(4))]))
put("fuzz_model_bloat", "seed1", riff(2, [(3000, stored_data(cloth=stored_cloth(0x02, 1, [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)],
                                                                               [0, 1, 2, 2, 1, 3], 1, [(2, 255)]),
                                                            reduce=1.0)),
                                           (3001, stored_anim()), (3005, stored_list(["#XY"])),
                                           (3004, stored_list(["s.wav"])), (3009, stored_list(["spawn.mdl"]))]))
put("fuzz_model_bloat", "seed2", stored_data())
put("fuzz_model_bloat", "seed3", stored_anim())

# DDS files: a header (magic, 124-byte description with its 32-byte pixel format) and level data.
def dds(width, height, levels, data, pf_flags=4, fourcc=b"DXT1", bits=0, masks=(0, 0, 0, 0), caps2=0,
        header=124):
    flags = 0x1007 | (0x20000 if levels > 1 else 0)
    out = b"DDS " + struct.pack("<IIIIIII", header, flags, height, width, 0, 0, levels)
    out += b"\x00" * 44 + struct.pack("<II", 32, pf_flags) + (fourcc if fourcc else b"\x00" * 4)
    out += struct.pack("<IIIII", bits, *masks) + struct.pack("<II", 0x1000, caps2) + b"\x00" * 12
    return out + bytes((i * 37) & 0xFF for i in range(data))


put("fuzz_img_dds", "dxt1-chain", dds(8, 8, 4, 32 + 8 + 8 + 8))
put("fuzz_img_dds", "dxt5-cut", dds(16, 16, 5, 256 + 40, fourcc=b"DXT5"))
put("fuzz_img_dds", "old-header", dds(4, 4, 1, 8, header=120))
put("fuzz_img_dds", "cube", dds(4, 4, 3, 6 * 24, caps2=0xFE00))
put("fuzz_img_dds", "argb", dds(4, 2, 2, 32 + 8, 0x41, None, 32, (0xFF0000, 0xFF00, 0xFF, 0xFF000000)))
put("fuzz_img_dds", "rgb24", dds(3, 3, 1, 27, 0x40, None, 24, (0xFF0000, 0xFF00, 0xFF, 0)))
put("fuzz_img_dds", "al88", dds(4, 4, 1, 32, 0x20001, None, 16, (0xFF, 0, 0, 0xFF00)))
put("fuzz_img_dds", "bump", dds(4, 4, 1, 32, 0x80000, None, 16, (0xFF, 0xFF00, 0, 0)))

# Common image files read by content: BMP (plain, bit fields, RLE8) and TGA (plain, mapped, run-length,
# with a footer).
def bmp(width, height, bits, compression, table, data, colors=0):
    body = table + data
    size = 54 + len(body)
    out = b"BM" + struct.pack("<IIIIiiHHIIiiII", size, 0, 54 + len(table), 40, width, height, 1, bits,
                               compression, len(data), 0, 0, colors, 0)
    return out + body


def tga(image_type, depth, descriptor, width, height, data, cmap=None, footer=False):
    first, length, bits, entries = cmap if cmap else (0, 0, 0, b"")
    out = struct.pack("<BBBHHBHHHHBB", 0, 1 if cmap else 0, image_type, first, length, bits, 0, 0, width,
                      height, depth, descriptor) + entries + data
    if footer:
        out += struct.pack("<II", 0, 0) + b"TRUEVISION-XFILE.\x00"
    return out


put("fuzz_img_files", "bmp24", bmp(3, 2, 24, 0, b"", bytes(range(24))))
put("fuzz_img_files", "bmp8", bmp(4, 2, 8, 0, struct.pack("<4I", 0, 0xFF, 0xFF00, 0xFF0000), bytes([0, 1, 2, 3] * 2), 4))
put("fuzz_img_files", "bmp565", bmp(2, 2, 16, 3, struct.pack("<3I", 0xF800, 0x7E0, 0x1F), bytes(range(8))))
put("fuzz_img_files", "bmp-rle8", bmp(4, 3, 8, 1, struct.pack("<2I", 0x102030, 0x405060),
                                      bytes([4, 1, 0, 0, 0, 3, 1, 0, 1, 0, 0, 2, 1, 1, 0, 1])))
put("fuzz_img_files", "tga32-rle", tga(10, 32, 8, 4, 2, bytes([0x83, 1, 2, 3, 4, 0x03]) + bytes(range(16)), footer=True))
put("fuzz_img_files", "tga16", tga(2, 16, 0x21, 3, 2, bytes(range(12))))
put("fuzz_img_files", "tga-mapped", tga(1, 8, 0x28, 2, 2, bytes([10, 11, 12, 10]), (10, 3, 24, bytes(range(9)))))
put("fuzz_img_files", "tga-grey-rle", tga(11, 8, 0x10, 5, 1, bytes([0x81, 7, 0x02, 1, 2, 3])))


def pcx(width, height, planes, kind, data):
    out = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, width - 1, height - 1, 72, 72) + b"\x00" * 48
    out += struct.pack("<BBHH", 0, planes, width, kind) + b"\x00" * 58 + data
    if planes == 1 and kind == 1:
        out += b"\x0c" + bytes((i * 3 + c) & 0xFF for i in range(256) for c in range(3))
    return out


def dcx(pages):
    out = struct.pack("<I", 0x3ADE68B1)
    at = 4 + 4 * len(pages) + 4
    for p in pages:
        out += struct.pack("<I", at)
        at += len(p)
    return out + struct.pack("<I", 0) + b"".join(pages)


def psd(mode, channels, width, height, compression, data, colour=b""):
    out = b"8BPS" + struct.pack(">H", 1) + b"\x00" * 6 + struct.pack(">HIIHH", channels, height, width, 8, mode)
    return out + struct.pack(">I", len(colour)) + colour + struct.pack(">IIH", 0, 0, compression) + data


put("fuzz_img_files", "pcx-rgb", pcx(3, 2, 3, 1, bytes([0xC3, 9, 1, 2, 3, 0xC2, 4, 5]) + bytes(range(9))))
put("fuzz_img_files", "pcx-mapped", pcx(4, 2, 1, 1, bytes([0xC4, 200, 1, 0xC1, 0xC5, 2, 3])))
put("fuzz_img_files", "dcx-grey", dcx([pcx(4, 4, 1, 2, bytes([0xC4, 1] * 4)), pcx(2, 2, 1, 2, bytes([0xC2, 2] * 2)),
                                       pcx(1, 1, 1, 2, bytes([3]))]))
put("fuzz_img_files", "psd-rgba-raw", psd(3, 4, 2, 2, 0, bytes(range(16))))
put("fuzz_img_files", "psd-grey-packbits", psd(1, 2, 4, 1, 1, struct.pack(">HH", 2, 3) + bytes([0xFD, 7, 1, 5, 6])))
put("fuzz_img_files", "psd-indexed", psd(2, 1, 2, 1, 0, bytes([3, 4]), bytes(i & 0xFF for i in range(768))))
# The DDS target loads whatever the image loader accepts: it starts from the other image files too.
for name in sorted(os.listdir(os.path.join(ROOT, "fuzz_img_files"))):
    with open(os.path.join(ROOT, "fuzz_img_files", name), "rb") as f:
        put("fuzz_img_dds", "file-" + name, f.read())
# Sound scripts: chunk files of type 8 with a name block (chunk 1) and code (chunk 2).
def snd_push(value):
    return b"\x02" + struct.pack("<i", value)


def snd_jump(op, target):
    return bytes([op]) + struct.pack("<H", target)


snd_names = u16le("a.wav\0b.wav\0")
put("fuzz_snd_script", "play-wait", riff(8, [(1, snd_names), (2, snd_push(0) + b"\x0d" + snd_push(500) + b"\x0b\x0a")]))
put("fuzz_snd_script", "loop", riff(8, [(1, snd_names), (2, b"\x00\x00" + snd_push(1) + b"\x04\x01\x00\x03"
                                                          + snd_push(1) + snd_push(2) + b"\x0c\x0d"
                                                          + snd_push(1000) + b"\x0b" + snd_jump(9, 0))]))
put("fuzz_snd_script", "settings", riff(8, [(1, snd_names), (2, snd_push(50) + b"\x0f" + snd_push(-20) + b"\x0e"
                                                              + snd_push(120) + b"\x10" + snd_push(0) + snd_push(-300)
                                                              + b"\x14" + snd_push(300) + snd_push(-100) + b"\x14"
                                                              + snd_push(0) + b"\x13" + snd_push(1) + b"\x0d"
                                                              + b"\x1b\x0a")]))
put("fuzz_snd_script", "values-music", riff(8, [(1, snd_names), (2, snd_push(7) + snd_push(9) + b"\x2c" + snd_push(9)
                                                                  + b"\x2d" + snd_push(3) + b"\x2e" + b"\x22\x19"
                                                                  + snd_push(33) + b"\x23" + snd_push(4) + b"\x1d"
                                                                  + snd_push(0) * 3 + snd_push(1) + b"\x1a\x1e"
                                                                  + snd_push(2) + snd_push(1) + snd_push(5) + b"\x27"
                                                                  + snd_push(100) + snd_push(50) + snd_push(2) + b"\x29")]))
put("fuzz_snd_script", "bad", riff(8, [(1, u16le("odd")), (2, b"\x03\x03" + snd_jump(8, 0xFFFF) + b"\x30\x02\x01")]))

# Room settings files as 16-bit text without the byte-order mark, which the target adds.
put("fuzz_snd_room", "presets", u16le("[hall]\r\nRoomEffect=-500\r\nDecayTime=4.5\r\nReverbPan=0.5,0.25,-0.5\r\n"
                                      "[cave]\r\nRoomEffect=-9000\r\nReflections=5000\r\nAirAbsorptionHF=-3\r\n"))
put("fuzz_snd_room", "odd", u16le("[x]\r\nDecayTime=nan\r\nEchoTime=1e40\r\nReflectionsPan=9,-9\r\nReverb=-2147483648\r\n"))


# The seeds made by the project's own writers.
if SEEDS:
    ran = subprocess.run([SEEDS, ROOT])
    if ran.returncode != 0:
        print("make_corpus: %s failed (exit %d)" % (SEEDS, ran.returncode), file=sys.stderr)
        sys.exit(1)

if CHECK:
    def differences(made, kept, at=""):
        out = []
        d = filecmp.dircmp(made, kept, ignore=[])
        out += ["not written by the generators: " + os.path.join(at, n) for n in d.right_only]
        out += ["missing from the corpus: " + os.path.join(at, n) for n in d.left_only]
        for n in d.common_files:
            if not filecmp.cmp(os.path.join(made, n), os.path.join(kept, n), shallow=False):
                out.append("differs from what the generators write: " + os.path.join(at, n))
        for n in d.common_dirs:
            out += differences(os.path.join(made, n), os.path.join(kept, n), os.path.join(at, n))
        return out

    found = differences(ROOT, CORPUS)
    shutil.rmtree(ROOT)
    for line in found:
        print(line)
    if found:
        print("make_corpus: the corpus in %s is not the generators' output; run fuzz/make_corpus.py --seeds "
              "<qz_fuzz_seeds> to write it again (inputs kept from fuzz runs go to fuzz/kept/)" % CORPUS)
        sys.exit(1)
    print("make_corpus: the corpus is the generators' output")

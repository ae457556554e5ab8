// An in-memory back-end for the file layer whose queued operations run only when a test pumps them
// (or when the layer waits), so the order of writes, flushes and reads is visible and deterministic.
// One disk per test: the fixture below installs it and checks that every file was closed.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Os/ExeFile.h"
#include "Os/FileBackend.h"
#include "Os/tests/OsTestLog.h"

struct MemFile;

struct MemOp {
    MemFile* file;
    u32 kind;
    u32 id;
    W9xFileOpInfo info;
};

struct MemDisk {
    std::map<std::u16string, std::vector<u8>> files;
    std::deque<MemOp> queue;
    std::vector<std::string> log;  // queued operations as they run: "W off size", "F end", "B", "R off size"
    u32 nextId = 0;
    u32 sleeps = 0;   // waits the layer asked for
    u32 reads = 0;    // reads queued
    u32 flushes = 0;  // flushes run
};
inline MemDisk* g_disk = nullptr;

struct MemFile final : CExeIoFile {
    std::u16string path;
    ExeFileBackendCompletion proc;
    uptr value;
    std::atomic<u32> refs{1};
    void WorkAddRef() override { ++refs; }
    void WorkRelease() override {
        if (--refs == 0) delete this;
    }
    void WorkRun(void*, OsCritSect*) override {}
    void WorkComplete(u32, void*) override {}
    std::vector<u8>& Data() { return g_disk->files[path]; }
};

inline void MemRead(MemFile* f, void* buf, u64 off, u32 size) {
    auto& d = f->Data();
    for (u32 i = 0; i < size; ++i) static_cast<u8*>(buf)[i] = off + i < d.size() ? d[off + i] : 0;
}
inline void MemWrite(MemFile* f, const void* buf, u64 off, u32 size) {
    auto& d = f->Data();
    if (d.size() < off + size) d.resize(off + size);
    std::memcpy(d.data() + off, buf, size);
}

inline u32 MemQueue(MemFile* f, u32 kind, W9xFileOpInfo info) {
    const u32 id = ++g_disk->nextId;
    f->WorkAddRef();
    g_disk->queue.push_back({f, kind, id, info});
    return id;
}

// Runs one queued operation and its completion (outside the file lock, as a worker would).
inline bool PumpOne() {
    if (g_disk->queue.empty()) return false;
    MemOp op = g_disk->queue.front();
    g_disk->queue.pop_front();
    char line[64];
    switch (op.kind) {
        case W9X_OP_READ:
            MemRead(op.file, op.info.buffer, op.info.offset, op.info.size);
            snprintf(line, sizeof line, "R %llu %u", (unsigned long long)op.info.offset, op.info.size);
            break;
        case W9X_OP_WRITE:
            MemWrite(op.file, op.info.buffer, op.info.offset, op.info.size);
            snprintf(line, sizeof line, "W %llu %u", (unsigned long long)op.info.offset, op.info.size);
            break;
        case W9X_OP_FLUSH:
            ++g_disk->flushes;
            if (op.info.newEnd != W9X_NO_END) {
                op.file->Data().resize(op.info.newEnd);
                snprintf(line, sizeof line, "F %llu", (unsigned long long)op.info.newEnd);
            } else {
                snprintf(line, sizeof line, "F");
            }
            break;
        default:
            snprintf(line, sizeof line, "B");
    }
    g_disk->log.push_back(line);
    op.info.requestId = op.id;
    op.file->proc(op.file, op.kind, &op.info, &op.file->value);
    op.file->WorkRelease();
    return true;
}
inline void PumpAll() {
    while (PumpOne()) {
    }
}

inline const ExeFileBackend kMemBackend = {
    [](const char16_t* path, ExeFileBackendCompletion proc, u32* err, u32 flags, uptr value, u64* size,
       u64* time) -> CExeIoFile* {
        if (!g_disk->files.count(path)) {
            if (!(flags & W9X_OPEN_WRITE)) {
                *err = 2;
                return nullptr;
            }
            g_disk->files[path];
        }
        *err = (flags & W9X_OPEN_READ_ONLY) ? 5 : 0;
        auto* f = new MemFile;
        f->path = path;
        f->proc = proc;
        f->value = value;
        *size = g_disk->files[path].size();
        *time = 0;
        return f;
    },
    [](CExeIoFile* file, u64 end) {
        auto* f = static_cast<MemFile*>(file);
        if (end != W9X_NO_END) f->Data().resize(end);
        f->WorkRelease();
    },
    [](CExeIoFile* file, void* buf, u64 off, u32 size, u32 flags, void* target) -> u32 {
        auto* f = static_cast<MemFile*>(file);
        if (flags & W9X_IO_NOW) {
            MemRead(f, buf, off, size);
            return 0;
        }
        ++g_disk->reads;
        return MemQueue(f, W9X_OP_READ, {target, 0, 0, off, buf, size, 0});
    },
    [](CExeIoFile* file, const void* buf, u64 off, u32 size, u32 flags, void* target) -> u32 {
        auto* f = static_cast<MemFile*>(file);
        if (flags & W9X_IO_NOW) {
            MemWrite(f, buf, off, size);
            return 0;
        }
        return MemQueue(f, W9X_OP_WRITE, {target, 0, 0, off, const_cast<void*>(buf), size, 0});
    },
    [](CExeIoFile* file, u32, u64 end, void* target) -> u32 {
        return MemQueue(static_cast<MemFile*>(file), W9X_OP_FLUSH, {target, 0, 0, 0, nullptr, 0, end});
    },
    [](CExeIoFile* file, u32, void* target) -> u32 {
        return MemQueue(static_cast<MemFile*>(file), W9X_OP_BARRIER, {target, 0, 0, 0, nullptr, 0, 0});
    },
    [](CExeIoFile*, u32 id, u32) -> bool {
        while (!g_disk->queue.empty() && g_disk->queue.front().id <= id) PumpOne();
        return true;
    },
    [](u32) {
        ++g_disk->sleeps;
        PumpOne();
    },
};

// Installs a fresh disk and the log listener; afterwards runs what is still queued and checks
// that the layer closed every file.
class ExeFileMemTest : public testing::Test {
protected:
    void SetUp() override {
        g_disk = new MemDisk;
        ExeFileSetBackendForTest(&kMemBackend);
        g_testLog.clear();
        LogAddListener(OsTestLogListen);
    }
    void TearDown() override {
        PumpAll();
        LogRemoveListener(OsTestLogListen);
        EXPECT_EQ(0u, ExeFileGetOpenCount());
        ExeFileSetBackendForTest(nullptr);
        ExeFileSetWriteLimit(0);
        delete g_disk;
        g_disk = nullptr;
    }
};

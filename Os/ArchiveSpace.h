// Free space of the data archive file: runs rounded to the block size, free runs kept by offset and
// by size, best-fit allocation else growth at the end, and frees that become reusable only when the
// commit that follows them has completed (data the on-disk index still names is never overwritten).
#pragma once
#include "Base/rtl/BTree.h"
#include "Base/rtl/Types.h"

// A free run as both trees hold it (16 bytes).
struct ArchiveSpaceRun {
    u64 offset;
    u64 size;
};

// A freed run waiting in the pending or the processing list.
struct ArchiveSpaceNode {
    ArchiveSpaceNode* next;
    u64 offset;
    u64 size;
};

struct ArchiveSpaceList {
    ArchiveSpaceNode* first;
    ArchiveSpaceNode* last;
};

inline constexpr u32 ARCHIVE_SPACE_MAX_SPARE = 16;

struct ArchiveSpace {
    u32 blockSize;                // a power of two; 0 until reset
    u64 end;                      // end of the highest used run
    BTree byOffset;               // offset, then size
    BTree bySize;                 // size, then offset
    ArchiveSpaceList pending;     // freed since the last commit started
    ArchiveSpaceList processing;  // freed before the commit in flight started
    ArchiveSpaceNode* spare;      // recycled list nodes, at most ARCHIVE_SPACE_MAX_SPARE
    u32 spareCount;
};

// One used run of the archive's index, as the load hands it over.
struct ArchiveSpaceEntry {
    u64 offset;
    u64 size;  // 0: no run
};

void ArchiveSpaceInit(ArchiveSpace* space);
// Rebuilds the space from the used runs, sorted by offset. False when the table is not sound:
// runs that overlap or come out of order, a run ending beyond the file, an offset off the block
// grid, or a run whose rounded end would not fit 64 bits. The block size must be a power of two.
bool ArchiveSpaceReset(ArchiveSpace* space, u32 blockSize, const ArchiveSpaceEntry* entries, u32 count,
                       u64 fileSize);
// Best fit among the free runs (smallest, then lowest offset), else at the end. Size 0 is a failed
// check.
u64 ArchiveSpaceAlloc(ArchiveSpace* space, u32 size);
// Queues the run for release at the end of the next commit (size rounded up; size 0 frees nothing).
void ArchiveSpaceFree(ArchiveSpace* space, u64 offset, u32 size);
// A commit starts: the pending frees will be released when it completes.
void ArchiveSpaceBeginCommit(ArchiveSpace* space);
// The commit has completed: the runs freed before it started become free space.
void ArchiveSpaceProcess(ArchiveSpace* space);
u64 ArchiveSpaceGetEnd(const ArchiveSpace* space);
// Empties both trees and both lists and frees the spare nodes; the block size stays.
void ArchiveSpaceClear(ArchiveSpace* space);

// What the shell's pixel tests of figures share: a body file, the composite lists that build a
// figure of it, and art written into the test's archive.
#pragma once
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Tools/ContentKit/AvBoxModelFile.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Gr/GrTexture.h"
#include "Os/tests/ExeTestReport.h"

// The body file of a test figure, stored as archives serve models: the shadow tests' box with one
// idle sequence of a second.
inline std::vector<u8> UiGlFigureBody(float half, float height) {
    MdlTestAnim anim;
    anim.sections = 1;  // a skeleton: the figure combines the body onto it
    anim.bounds = {0};
    anim.sequences.clear();
    MdlTestSequence idle;
    idle.id = 1;
    idle.start = 0;
    idle.end = 100000;
    anim.sequences.push_back(idle);
    return AvBoxStoredModelFile(half, height, &anim, true);
}

// Every list a player composite of the profession needs, each of one record over the body file.
inline void UiGlFigureAssets(CpsDataWriter* w, u32 profession, u32 body) {
    const std::map<u32, u32> words = {{1, body}, {6, body}};
    const auto record = [&](u32 type) { return u16(w->Record(type, profession, words)); };
    for (u32 list : {1u, 2u}) w->List(0, profession, list, {record(1)});
    for (u32 list : {10u, 11u}) w->List(0, profession, list, {record(10)});
    for (u32 list : {12u, 13u}) w->List(0, profession, list, {record(12)});
    for (u32 list : {3u, 4u, 5u, 6u}) w->List(0, profession, list, {record(list)});
}

// An image of width x height texels through a file (the writer's only way out) into the archive
// under `id`.
inline bool UiGlWriteArt(AvTestArchive* archive, u32 id, u32 width, u32 height, u32 (*texel)(u32, u32)) {
    const std::string path = ExeTestDataDir() + "/" + std::to_string(id) + ".dds";
    const std::u16string wide(path.begin(), path.end());
    const ImgSize size{width, height};
    void* image = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
    u32* texels = static_cast<u32*>(ImgLevels(image)[0]);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) texels[y * width + x] = texel(x, y);
    const bool saved = GrImageSaveFile(wide.c_str(), ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, size, 1) == 1;
    GrImageFree(image);
    if (!saved) return false;
    // The file layer writes in the background: wait until the file reads whole.
    HFile file = FileOpen(wide.c_str(), FILE_READ, nullptr);
    if (!file) return false;
    while (!FileIsReady(file)) usleep(1000);
    u32 length = 0;
    const u8* data = static_cast<const u8*>(FileReadData(file, &length));
    const bool written = archive->Write(id, data, length);
    FileFreeData(file, data);
    HandleClose(file);
    return written;
}

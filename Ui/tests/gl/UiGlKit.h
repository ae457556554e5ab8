// The content kit's pre-game set in a pixel test's own archive: its art, forms, stage models, figure
// parts and composite data, built once per test program by the kit's own writers.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/AgentView/CpsData.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Tools/ContentKit/KitArt.h"
#include "Tools/ContentKit/KitParts.h"

inline const KitFiles& UiGlKitFiles() {
    static const KitFiles files = [] {
        KitFiles f;
        std::string error;
        KitContext kit;
        kit.files = &f;
        kit.error = &error;
        for (bool (*part)(KitContext&) : {KitAddForms, KitAddArt, KitAddModels})
            if (!part(kit)) ADD_FAILURE() << "the kit's content: " << error;
        return f;
    }();
    return files;
}

// Every file of the set into the archive, then the composite tables from its composite data.
inline bool UiGlKitInstall(AvTestArchive* archive) {
    for (const auto& [id, bytes] : UiGlKitFiles())
        if (!archive->Write(id, bytes)) return false;
    CompositeDataClear();
    return CompositeDataLoad(CPS_DATA_FILE);
}

// Only the pictures.
inline bool UiGlKitInstallArt(AvTestArchive* archive) {
    for (const KitArtSpec& spec : KitArtList())
        if (!archive->Write(spec.id, UiGlKitFiles().at(spec.id))) return false;
    return true;
}

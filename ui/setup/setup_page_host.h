// What the two setup pages ask of the setup window that holds them: the
// working copy they edit, the camera tree fill, the recorded bytes of a
// drive, the drive queries and the language texts. ConfigWnd implements it.
//
// Threads: every call comes from the user-interface thread.
#pragma once

#include "storage_page_logic.h"
#include "viewer_services/config/viewer_config.h"

#include <cstdint>
#include <string>

class CameraTree;

class SetupPageHost {
public:
    virtual ~SetupPageHost() = default;
    virtual ConfigWorkingCopy& WorkingCopy() = 0;
    // Fills the tree with the working copy's cameras under one root and
    // selects the first connected one; its key, -1 when none is connected.
    virtual int FillCameraTree(CameraTree& tree) = 0;
    virtual storage::RecordedBytes* Recordings() = 0;
    virtual storage::DriveQuery* Drives() = 0;
    virtual std::string GetLangString(const char* section, const char* key, const char* def) = 0;
};

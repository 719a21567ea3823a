// The system's drive queries for the storage page: the logical-drive mask,
// the drive type and the free-space query of a root path. A dead network
// drive can keep the space query waiting, as the system's own does.
//
// Threads: any; the queries keep no state.
#pragma once

#include "storage_page_logic.h"

// The one instance of the Win32 build.
storage::DriveQuery* SystemDrives();

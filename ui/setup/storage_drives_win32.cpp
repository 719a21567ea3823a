/*
 * Answers the storage page's drive questions through Win32 calls, with one shared object that
 * SystemDrives hands out.
 */
#include "storage_drives_win32.h"

namespace {

class Win32Drives : public storage::DriveQuery {
public:
    uint32_t LogicalDrives() override { return static_cast<uint32_t>(::GetLogicalDrives()); }
    bool IsListable(const std::string& root) override
    {
        const UINT type = ::GetDriveTypeA(root.c_str());
        return type == DRIVE_REMOVABLE || type == DRIVE_FIXED || type == DRIVE_REMOTE;
    }
    bool Space(const std::string& root, int64_t* total, int64_t* free) override
    {
        ULARGE_INTEGER avail{}, all{}, allFree{};
        // A drive without a medium answers with an error, not a box.
        const UINT old = ::SetErrorMode(SEM_FAILCRITICALERRORS);
        // Takes the volume's total free bytes, not the amount available to the calling user, which
        // per-user quotas can make smaller.
        const BOOL ok = ::GetDiskFreeSpaceExA(root.c_str(), &avail, &all, &allFree);
        ::SetErrorMode(old);
        if (!ok)
            return false;
        *total = static_cast<int64_t>(all.QuadPart & 0x7FFFFFFFFFFFFFFFULL);
        *free = static_cast<int64_t>(allFree.QuadPart & 0x7FFFFFFFFFFFFFFFULL);
        return true;
    }
};

}  // namespace

storage::DriveQuery* SystemDrives()
{
    // Built on the first call and owned here; callers must not delete it.
    static Win32Drives drives;
    return &drives;
}

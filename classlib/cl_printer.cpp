// The application's printer settings and its printer context.
#include "cl_app.h"

BOOL CWinApp::GetPrinterDeviceDefaults(PRINTDLGA* pd)
{
    // The default printer is asked for once; later calls reuse the stored handles.
    if (!m_hDevNames) {
        PRINTDLGA d{};
        d.lStructSize = sizeof d;
        // With this flag PrintDlg shows no dialog and requires both handles to be null on entry,
        // which the zeroed structure provides.
        d.Flags = PD_RETURNDEFAULT;
        if (!::PrintDlgA(&d) || !d.hDevNames) {
            if (d.hDevMode)
                ::GlobalFree(d.hDevMode);
            if (d.hDevNames)
                ::GlobalFree(d.hDevNames);
            return FALSE;
        }
        m_hDevMode = d.hDevMode;
        m_hDevNames = d.hDevNames;
    }
    if (pd) {
        // The caller gets the stored handles themselves, not copies.
        pd->hDevMode = m_hDevMode;
        pd->hDevNames = m_hDevNames;
    }
    return TRUE;
}

BOOL CWinApp::CreatePrinterDC(CDC& dc)
{
    if (!GetPrinterDeviceDefaults(nullptr))
        return FALSE;
    auto* names = static_cast<DEVNAMES*>(::GlobalLock(m_hDevNames));
    if (!names)
        return FALSE;
    auto* mode = m_hDevMode ? static_cast<DEVMODEA*>(::GlobalLock(m_hDevMode)) : nullptr;
    const char* base = reinterpret_cast<const char*>(names);
    // DEVNAMES holds offsets from its own start: a wDeviceOffset of 20 puts the device name at
    // base + 20. A null mode means the driver's defaults.
    HDC h = ::CreateDCA(base + names->wDriverOffset, base + names->wDeviceOffset, base + names->wOutputOffset, mode);
    if (mode)
        ::GlobalUnlock(m_hDevMode);
    ::GlobalUnlock(m_hDevNames);
    if (!h)
        return FALSE;
    // Attach would overwrite the old handle. Deleting it this late leaves dc untouched if creation
    // failed.
    if (dc.m_hDC)
        dc.DeleteDC();
    return dc.Attach(h);
}

/*
 * Wraps the system's file and print dialogs: the constructors prepare the Win32 structure, DoModal
 * runs the dialog on it, and the other methods read the results from it. A file dialog's structure
 * points into the object's own members. A print dialog normally runs on the application's printer
 * settings and hands the resulting handles back, so a choice made once is there the next time.
 * With PD_RETURNDEFAULT it works on handles of its own instead.
 */
#include "cl_commdlg.h"
#include "cl_app.h"

#include <cstring>

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName, DWORD flags,
                         const char* filter, CWnd* parent)
    : m_open(openFileDialog)
{
    if (fileName)
        lstrcpynA(m_name, fileName, sizeof m_name);
    if (filter) {
        // The caller's bars become the NULs that Win32 expects: "Text|*.txt||" turns into Text,
        // NUL, *.txt and two more NULs.
        m_filter = filter;
        for (char& c : m_filter)
            if (c == '|')
                c = 0;
    }
    // Two NULs must end the list; adding them here covers a filter written without the closing
    // bars.
    m_filter.push_back(0);
    m_filter.push_back(0);
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
    m_ofn.hInstance = AfxGetInstanceHandle();
    m_ofn.lpstrFilter = filter ? m_filter.c_str() : nullptr;
    m_ofn.nFilterIndex = 1;
    // The dialog reads the suggested name from m_name and writes the chosen path over it, so a
    // second DoModal starts from the last choice. The structure also points into m_filter and
    // m_ext, which must not change or move after this.
    m_ofn.lpstrFile = m_name;
    m_ofn.nMaxFile = sizeof m_name;
    m_ofn.Flags = flags | OFN_EXPLORER;
    if (defaultExt) {
        m_ext = defaultExt;
        m_ofn.lpstrDefExt = m_ext.c_str();
    }
}

INT_PTR CFileDialog::DoModal()
{
    BOOL ok = m_open ? ::GetOpenFileNameA(&m_ofn) : ::GetSaveFileNameA(&m_ofn);
    // A dialog that could not be opened answers IDCANCEL too, just like one the user cancelled.
    return ok ? IDOK : IDCANCEL;
}

CPrintDialog::CPrintDialog(BOOL printSetupOnly, DWORD flags, CWnd* parent)
{
    m_pd.lStructSize = sizeof m_pd;
    m_pd.hwndOwner = parent ? parent->m_hWnd : nullptr;
    m_pd.Flags = flags | (printSetupOnly ? PD_PRINTSETUP : 0);
    m_pd.nCopies = 1;
    m_pd.nMinPage = 1;
    m_pd.nMaxPage = 0xFFFF;
    m_pd.nFromPage = 1;
    m_pd.nToPage = 0xFFFF;
}

CPrintDialog::~CPrintDialog()
{
    // The lock taken by GetDevMode is given back before the block can be freed below.
    if (m_locked)
        ::GlobalUnlock(m_pd.hDevMode);
    // The settings handles belong to the application once the dialog ran
    // on them; only a PD_RETURNDEFAULT run's own handles are freed here.
    CWinApp* app = AfxGetApp();
    const bool appOwns = app && (m_pd.hDevMode == app->m_hDevMode || m_pd.hDevNames == app->m_hDevNames);
    if (!appOwns) {
        if (m_pd.hDevMode)
            ::GlobalFree(m_pd.hDevMode);
        if (m_pd.hDevNames)
            ::GlobalFree(m_pd.hDevNames);
    }
    // Still set only if GetPrinterDC has not taken it.
    if (m_pd.hDC)
        ::DeleteDC(m_pd.hDC);
}

INT_PTR CPrintDialog::DoModal()
{
    CWinApp* app = AfxGetApp();
    // PrintDlg demands that both handles be null for this flag, so the application's settings are
    // kept out of such a run.
    const bool returnDefault = (m_pd.Flags & PD_RETURNDEFAULT) != 0;
    if (app && !returnDefault) {
        // Start from the application's settings, which the dialog may
        // replace; the new ones become the application's.
        PRINTDLGA defaults{};
        // Called for its effect on the application, which fetches its settings on first use; the
        // local structure is then discarded.
        app->GetPrinterDeviceDefaults(&defaults);
        m_pd.hDevMode = app->m_hDevMode;
        m_pd.hDevNames = app->m_hDevNames;
    }
    if (m_locked) {
        ::GlobalUnlock(m_pd.hDevMode);
        // The dialog may replace the block, so the old pointer is forgotten and the next
        // GetDevMode locks the current handle.
        m_locked = nullptr;
    }
    BOOL ok = ::PrintDlgA(&m_pd);
    if (app && !returnDefault) {
        // Stored back even after a cancel, so the application does not keep a handle that the
        // dialog has replaced.
        app->m_hDevMode = m_pd.hDevMode;
        app->m_hDevNames = m_pd.hDevNames;
    }
    return ok ? IDOK : IDCANCEL;
}

// Ownership passes to the caller, who must delete the context; a second call answers null.
HDC CPrintDialog::GetPrinterDC()
{
    HDC dc = m_pd.hDC;
    m_pd.hDC = nullptr;
    return dc;
}

DEVMODEA* CPrintDialog::GetDevMode() const
{
    if (!m_pd.hDevMode)
        return nullptr;
    auto* self = const_cast<CPrintDialog*>(this);
    // The block is locked on the first request and stays so, which keeps the returned pointer
    // valid until the next DoModal or the end of this object.
    if (!self->m_locked)
        self->m_locked = static_cast<DEVMODEA*>(::GlobalLock(m_pd.hDevMode));
    return m_locked;
}

CString CPrintDialog::GetDeviceName() const
{
    if (!m_pd.hDevNames)
        return CString();
    auto* names = static_cast<DEVNAMES*>(::GlobalLock(m_pd.hDevNames));
    // The offset counts from the start of the structure. The name is copied out before the unlock,
    // after which the pointer may no longer be used.
    CString s = names ? CString(reinterpret_cast<const char*>(names) + names->wDeviceOffset) : CString();
    ::GlobalUnlock(m_pd.hDevNames);
    return s;
}

int CPrintDialog::GetCopies() const
{
    // With this flag the count is taken from the driver's settings instead of nCopies; if those
    // don't state one, it is 1.
    if (m_pd.Flags & PD_USEDEVMODECOPIES) {
        DEVMODEA* dm = GetDevMode();
        return dm && (dm->dmFields & DM_COPIES) ? dm->dmCopies : 1;
    }
    return m_pd.nCopies;
}

BOOL CPrintDialog::PrintCollate() const
{
    if (m_pd.Flags & PD_USEDEVMODECOPIES) {
        DEVMODEA* dm = GetDevMode();
        // Settings that don't mark the collate field as valid count as not collated.
        return dm && (dm->dmFields & DM_COLLATE) && dm->dmCollate == DMCOLLATE_TRUE;
    }
    return (m_pd.Flags & PD_COLLATE) != 0;
}

// The system's common dialogs: the save/open file dialog and the print
// dialog. Each runs modally on the user-interface thread.
#pragma once

#include "cl_wnd.h"

#include <commdlg.h>

// The open or save dialog. The filter is given as "Text|pattern|...||".
class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr, const char* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                CWnd* parent = nullptr);
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    OPENFILENAMEA m_ofn{};
    // IDOK with a name chosen, else IDCANCEL.
    INT_PTR DoModal();
    CString GetPathName() const { return CString(m_name); }

private:
    BOOL m_open;
    char m_name[MAX_PATH] = "";
    std::string m_filter;  // NUL-separated
    std::string m_ext;
};

// The print dialog. With PD_RETURNDEFAULT it shows nothing and answers the
// default printer. It starts from the application's printer settings and,
// on OK, leaves them as chosen there (CWinApp keeps them).
class CPrintDialog {
public:
    explicit CPrintDialog(BOOL printSetupOnly,
                          DWORD flags = PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE |
                              PD_NOSELECTION,
                          CWnd* parent = nullptr);
    CPrintDialog(const CPrintDialog&) = delete;
    CPrintDialog& operator=(const CPrintDialog&) = delete;
    ~CPrintDialog();

    PRINTDLGA m_pd{};
    // IDOK or IDCANCEL (also when the system could not show the dialog).
    INT_PTR DoModal();
    // The printer context made by the dialog (PD_RETURNDC), now the
    // caller's to delete; null without one.
    HDC GetPrinterDC();
    // The chosen printer's settings, valid until the dialog object ends;
    // null without them.
    DEVMODEA* GetDevMode() const;
    CString GetDeviceName() const;
    int GetCopies() const;
    BOOL PrintCollate() const;

private:
    DEVMODEA* m_locked = nullptr;
};

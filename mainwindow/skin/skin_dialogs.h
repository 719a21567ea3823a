// The small skinned dialogs (message box, information box, loading bar,
// rotation-interval chooser, start-up splash) and the logo window of the
// main frame. They share one look: no system frame, a caption strip from
// the skin with the title written into it, a skinned close button and
// text buttons. Texts come through the skin host. User-interface thread
// only.
#pragma once

#include "classlib/classlib.h"
#include "skin_controls.h"
#include "skin_info.h"

// Resource ids of the small skinned dialogs and their controls.
enum {
    IDD_SKIN_MESSAGEBOX = 157,
    IDD_SKIN_INFORMATION = 195,
    IDD_SKIN_LOADINGBAR = 103,
    IDD_SKIN_ROTATION = 202,
    IDD_SKIN_SPLASH = 259,
    IDC_SKIN_CLOSE = 1158,
    IDC_INFO_GROUP = 1295,
    IDC_INFO_BODY = 1296,
    IDC_ROTATION_LIST = 1317,
    IDC_ROTATION_LABEL = 1319,
    IDC_SPLASH_PICTURE = 1663,
    IDC_SPLASH_TEXT = 1664,
    IDC_SPLASH_STATUS = 1658,
};

// Shared look of the small dialogs: no system frame, dragged by any point
// of their surface, caption text drawn into a copy of the caption bitmap.
// Given a background colour, the dialog's own background is painted in it,
// and with kStaticsOnBackground its static controls too, their text white.
class SkinDialog : public CDialog {
public:
    enum Statics { kStaticsSystem, kStaticsOnBackground };
    explicit SkinDialog(UINT templateId) : CDialog(templateId) {}
    SkinDialog(UINT templateId, COLORREF background, Statics statics)
        : CDialog(templateId), m_background(background), m_statics(statics)
    {
    }

protected:
    afx_msg LRESULT OnNcHitTest(CPoint p);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    // Copies `caption` to its rectangle with `text` written into it.
    void DrawCaption(CDC* dc, const SkinBitmap& caption, const CString& text);
    void CreateCloseButton(SkinButton& button, UINT id, const char* section, bool topRight);
    DECLARE_MESSAGE_MAP()

private:
    CBrush m_background;
    Statics m_statics = kStaticsSystem;
};

// The framed look of the information and rotation dialogs on a dark
// background: the caption strip ("CaptionBar" object 0) in three cells
// across the top, the frame cells ("LogsView" object 0) around the rest,
// and the close button (Cancel) at the top right.
class SkinFramedDialog : public SkinDialog {
protected:
    explicit SkinFramedDialog(UINT templateId) : SkinDialog(templateId, RGB(43, 43, 43), kStaticsOnBackground) {}
    // Loads the cells and makes the close button; a dialog's own
    // initialisation calls it first.
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    SkinButton m_close;
    SkinBitmap m_frame, m_caption;
};

class CDlgMessageBox : public SkinDialog {
public:
    CDlgMessageBox() : SkinDialog(IDD_SKIN_MESSAGEBOX, RGB(43, 43, 43), kStaticsSystem) {}
    // IDOK or IDCANCEL. type 0: OK only; otherwise OK and Cancel. A
    // non-zero time-out ends the box with IDOK.
    INT_PTR ShowModal(const char* text, int type, UINT timeoutMs);

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose() { OnCancel(); }
    afx_msg void OnCloseButton() { EndDialog(IDCANCEL); }
    DECLARE_MESSAGE_MAP()

private:
    CString m_text;
    int m_type = 0;
    UINT m_timeout = 0;
    SkinButton m_close;
    SkinBitmap m_background, m_caption;
    TextButton m_ok, m_cancel;
};

class CDlgInformation : public SkinFramedDialog {
public:
    CDlgInformation() : SkinFramedDialog(IDD_SKIN_INFORMATION) {}
    void SetTexts(const char* title, const char* group, const char* body);

protected:
    BOOL OnInitDialog() override;

private:
    CString m_title, m_group, m_body;
    TextButton m_ok;
    SkinGroupPanel m_panel;
};

class CDlgRotationInterval : public SkinFramedDialog {
public:
    CDlgRotationInterval() : SkinFramedDialog(IDD_SKIN_ROTATION) {}

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    TextButton m_ok;
    CComboBox m_list;
};

class CDlgLoadingBar : public SkinDialog {
public:
    CDlgLoadingBar() : SkinDialog(IDD_SKIN_LOADINGBAR, RGB(59, 59, 59), kStaticsSystem) {}
    void SetText(const char* text) { m_text = text ? text : ""; }
    void SetTiming(UINT intervalMs, int steps);
    // Dispatches every message waiting in the thread's queue; answers the
    // cancelled flag.
    bool PumpMessages();
    bool IsCancelled() const { return m_cancelled; }

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override {}
    void OnCancel() override {}
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnCloseButton() { Finish(); }
    DECLARE_MESSAGE_MAP()

private:
    void Finish();

    bool m_cancelled = false;
    SkinButton m_close;
    SkinBitmap m_background, m_block, m_caption;
    CRect m_blockArea;
    CString m_text;
    int m_steps = 40;
    UINT m_interval = 250;
    int m_ticks = 0;
};

class CDlgSplash : public SkinDialog {
public:
    CDlgSplash() : SkinDialog(IDD_SKIN_SPLASH) {}
    void SetImage(int width, int height, const char* file);
    void SetStatus(const char* text);
    // The screen size the splash centres on (recorded at start-up).
    void SetScreenSize(CSize size) { m_screen = size; }

protected:
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()

private:
    int m_width = 320, m_height = 240;
    CString m_file;
    CBitmap m_picture;
    CSize m_screen;
};

// The logo panel of the main frame; a double click shows the about text.
class LogoWnd : public CWnd {
public:
    BOOL Create(CWnd* parent, UINT id);
    const CString& VersionText() const { return m_version; }
    // The about text with the version of the program file.
    CString AboutBody();

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnLButtonDblClk(UINT flags, CPoint p);
    DECLARE_MESSAGE_MAP()

private:
    CString m_version;
    SkinBitmap m_logo;
};

// FileVersion of the program's version resource ("" when missing).
CString ProgramFileVersion();

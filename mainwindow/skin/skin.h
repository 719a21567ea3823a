// Skin of the viewer: window geometry and bitmaps from the skin folder, the
// skinned controls and the small skinned dialogs. The one header of
// mainwindow/skin.
#pragma once

#include "classlib/classlib.h"
#include "skin_bmp.h"
#include "skin_geometry.h"

class ViewerConfig;
class SkinInfo;
class SkinButton;
class TextButton;
class CameraTree;

// What a camera tree asks of the main frame: the live-mode motion colouring
// and where dropped cameras go.
class CameraTreeOwner {
public:
    virtual ~CameraTreeOwner() = default;
    // True in live mode when the camera of `key` is connected and has its
    // motion-alarm flag set.
    virtual bool ShowsMotionAlarm(int key) = 0;
    virtual HWND VideoWindow() = 0;
    virtual void DropCameraAt(CPoint screen, DWORD_PTR itemData) = 0;
    virtual void DropCameraInTree(CameraTree* tree, HTREEITEM dragged, HTREEITEM target) = 0;
};

// Notifications of the skinned controls.
enum : UINT {
    NM_SKINBUTTON_RELEASED = 1529,    // WM_NOTIFY code, sent by a latch button on release
    WM_SEGMENT_SELECT = 0x5F8,        // wParam SegmentSelector*, lParam selected cell
    WM_SCROLLFRAME_UPDATE = 0x5F5,    // posted by a wrapped control to its scroll frame
    WM_TREE_CHECK_CHANGED = 0x5FC,    // wParam item, lParam 1 when it was marked before
};

enum { kSkinMaxButtonCount = 64 };  // more than any skin panel holds

// What the skin needs from the program: the one SkinInfo, the language
// texts and the language fonts. The application object installs its own;
// until then (and in tests) a default serves: a SkinInfo on the program's
// skin folder, the English defaults and plain fonts.
class SkinHost {
public:
    virtual ~SkinHost() = default;
    virtual SkinInfo* Skin() = 0;
    virtual ViewerConfig* Config() = 0;  // may be null
    virtual CFont* CreateLangFont(CFont* font, int height, int weight, BYTE quality, BYTE pitchAndFamily,
                                  const char* face) = 0;
    virtual CameraTreeOwner* TreeOwner() { return nullptr; }  // the main frame, once it exists
};
void SetSkinHost(SkinHost* host);  // null restores the default
SkinHost* GetSkinHost();
// A language text through the host's configuration, `def` without one.
CString SkinText(const char* section, const char* key, const char* def);

// Reads a skin bitmap file into a device-dependent bitmap compatible with
// the screen; null when the file is missing, short or not a skin bitmap.
HBITMAP LoadSkinBitmapFile(const char* path);

class SkinBitmap {
public:
    virtual ~SkinBitmap() = default;
    CBitmap m_bitmap;
    CRect m_rect;  // in the client coordinates of the window that draws it

    // 1 when a bitmap was made from the file, else 0 (the old one stays).
    int Load(const char* path);
    bool HasBitmap() const { return m_bitmap.m_hObject != nullptr; }
    CSize BitmapSize() const;
    // Copies the bitmap at its rectangle's size to the rectangle.
    void Draw(CDC* dc) const;
};

class SkinInfo {
public:
    SkinInfo();                                 // the "Skin" folder beside the program
    explicit SkinInfo(const CString& folder);   // a skin folder given with a trailing backslash
    virtual ~SkinInfo() = default;

    static CString GetModuleDirectory();        // with a trailing backslash
    const CString& SkinFolder() const { return m_folder; }
    const CString& SkinFile() const { return m_file; }

    BOOL LoadObjectBitmap(const char* section, int index, SkinBitmap& bitmap);
    BOOL LoadTextButtonBitmap(const char* section, int index, TextButton& button);
    int CreateSkinButton(const char* section, const char* caption, CWnd* parent, UINT id, int index,
                         SkinButton* button, int type);
    void PlaceObjectWindow(const char* section, int index, CWnd* wnd);
    CRect PlaceWindow(const char* section, CWnd* wnd);
    CRect GetObjectRect(const char* section, int index);
    void GetDateTimeRects(const char* section, CRect* date, CRect* time);
    BOOL ApplyScrollBarSkin(CWnd* control);

    int ReadInt(const char* section, const char* key) const;
    // Full path of the object's file, empty when the key is missing or the
    // name could leave the skin folder.
    CString ObjectPath(const char* section, int index) const;
    CString FilePath(const char* name) const;

private:
    CString m_folder;
    CString m_file;
};

// Bitmap push (type 0), toggle (1) or latch (2) button on the system
// "Button" class, owner-drawn and painted by itself. Its strip holds three
// cells as large as the button: 0 normal, 1 pressed or on, 2 disabled.
class SkinButton : public CWnd {
public:
    enum Type { kPush = 0, kToggle = 1, kLatch = 2 };
    SkinButton();
    ~SkinButton() override;

    BOOL Create(const char* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int LoadBitmap(const char* path);
    void SetType(int type) { m_type = type; }
    int GetType() const { return m_type; }
    void SetCheck(BOOL on);
    BOOL GetCheck() const { return m_check; }
    void SetBackColor(COLORREF c);
    void SetFonts(int pressedHeight, int normalHeight, const char* face);
    bool HasStrip() const { return m_hasStrip; }

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnLButtonDown(UINT flags, CPoint p);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint p);
    afx_msg void OnLButtonUp(UINT flags, CPoint p);
    afx_msg void OnMouseMove(UINT flags, CPoint p);
    afx_msg void OnEnable(BOOL enable);
    afx_msg LRESULT OnReflectedDrawItem(WPARAM, LPARAM) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    void Press(UINT flags, CPoint p, UINT passOn);
    void Draw(CDC* dc, bool held);
    LRESULT NotifyReleased();

    CBitmap m_strip;
    CFont m_pressedFont, m_normalFont;
    bool m_enabled = true;
    BOOL m_check = FALSE;
    bool m_hasStrip = false;
    UINT m_id = 0;
    int m_type = kPush;
    CString m_caption;
    COLORREF m_normalText = RGB(255, 255, 255), m_pressedText = RGB(255, 0, 0), m_disabledText = RGB(255, 255, 255);
    COLORREF m_back = RGB(43, 43, 43);
};

// A dialog button subclassed into the skin's text-button look: a strip of 12
// cells of the cell width (normal, pressed, disabled: left end, middle,
// right end each), the middle stretched over the button.
class TextButton : public CButton {
public:
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    int LoadStrip(const char* path);
    void SetCellSize(CSize cell) { m_cell = cell; }
    bool HasStrip() const { return m_strip.m_hObject != nullptr; }

protected:
    void PreSubclassWindow() override;
    afx_msg void OnLButtonDblClk(UINT flags, CPoint p);
    DECLARE_MESSAGE_MAP()

private:
    CBitmap m_strip;
    CSize m_cell;
    bool m_pressed = false;
    bool m_enabled = true;
};

// A static control drawn as a light panel with round corners and a dark
// title strip.
class SkinGroupPanel : public CStatic {
public:
    SkinGroupPanel();
    void SetTitle(const char* title) { m_title = title; }

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    CString m_title;
    CFont m_titleFont;
    CBrush m_panelBrush;
};

// Percentage bar from the skin section named by its window name: object 0
// background, object 1 the full fill, object 2 the text rectangle.
class SkinLevelBar : public CWnd {
public:
    BOOL Create(const char* className, const char* section, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetPercent(int percent);
    int GetPercent() const { return m_percent; }

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnEnable(BOOL enable);
    DECLARE_MESSAGE_MAP()

private:
    bool m_enabled = true;
    SkinBitmap m_background, m_fill;
    CRect m_textRect{-1, -1, -1, -1};
    int m_percent = 0;
    int m_step = 10;
    COLORREF m_textColor = RGB(185, 186, 185);
    CFont m_font;
    int m_textHeight = 20;
    CString m_section;
};

// Slider-like choice of one of `cells` equal cells; the knob sits
// right-aligned in the selected cell.
class SegmentSelector : public CWnd {
public:
    SkinBitmap m_background;
    SkinBitmap m_knob;  // its rectangle's width is the knob width
    void SetCellCount(int n) { m_cellCount = n; }
    int GetCellCount() const { return m_cellCount; }
    void SetKnobTopBottom(int top, int bottom) { m_knobRect.top = top; m_knobRect.bottom = bottom; }
    void SetSelected(int cell) { m_selected = cell; }
    int GetSelected() const { return m_selected; }
    CRect KnobRect() const;

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnLButtonDown(UINT flags, CPoint p);
    afx_msg void OnLButtonUp(UINT flags, CPoint p);
    afx_msg void OnMouseMove(UINT flags, CPoint p);
    DECLARE_MESSAGE_MAP()

private:
    int CellWidth() const;
    void Select(int cell);

    int m_cellCount = 0;
    CRect m_knobRect;
    int m_selected = 0;
    bool m_dragging = false;
};

// ---------------------------------------------------------------- scroll bars

// A scroll bar painted from the skin's strip: 9 x 3 square cells of the
// bar's thickness s (columns up, down, thumb, track for vertical bars and
// 4-7 the same for horizontal ones; rows normal, hot, pressed).
class SkinScrollBar : public CScrollBar {
public:
    void SetStrip(HBITMAP strip);  // not owned; resizes the bar to s thick
    int CellSize() const { return m_cell; }
    const ScrollState& State() const { return m_state; }
    bool Dragging() const { return m_dragging; }
    bool Vertical() const { return (GetStyle() & SBS_VERT) != 0; }

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnLButtonDown(UINT flags, CPoint p);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint p) { OnLButtonDown(flags, p); }
    afx_msg void OnLButtonUp(UINT flags, CPoint p);
    afx_msg void OnMouseMove(UINT flags, CPoint p);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnMouseLeave(WPARAM, LPARAM);
    afx_msg LRESULT OnSetScrollInfo(WPARAM redraw, LPARAM info);
    afx_msg LRESULT OnGetScrollInfo(WPARAM, LPARAM info);
    DECLARE_MESSAGE_MAP()

private:
    ScrollGeometry Geometry() const;
    int Along(CPoint p) const { return Vertical() ? p.y : p.x; }
    void Send(int code, int pos = 0);
    void DrawAll();
    void DrawPart(CDC* dc, const ScrollGeometry& g, int part, int row);
    void Repeat();

    HBITMAP m_strip = nullptr;
    int m_cell = 16;
    int m_length = 0;
    ScrollState m_state;
    bool m_dragging = false;
    int m_dragStartAlong = 0, m_dragStartPos = 0;
    int m_pressed = kPartNone;
    bool m_repeatSuppressed = false;
    int m_hot = kPartNone;
    bool m_leaveTracking = false;
};

// Wraps a list or tree control: hides the control's own scroll bars behind
// a clip window and shows two skinned bars in their place, kept in step with
// the control. Made by SkinInfo::ApplyScrollBarSkin; it undoes itself and is
// deleted when the control is destroyed.
class SkinScrollBarFrame : public CWnd {
public:
    ~SkinScrollBarFrame() override;
    BOOL AttachControl(CWnd* control, HBITMAP strip);  // takes the strip
    SkinScrollBar& VerticalBar() { return m_vbar; }
    SkinScrollBar& HorizontalBar() { return m_hbar; }

    static LRESULT CALLBACK ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

protected:
    afx_msg LRESULT OnFrameUpdate(WPARAM, LPARAM);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    void Forward(UINT msg, UINT code, UINT pos, SkinScrollBar& bar, int which);
    // The control's scroll state into the bar when it differs.
    void Sync(SkinScrollBar& bar, int which, bool always);
    void AfterCalcSize(NCCALCSIZE_PARAMS* p);

    SkinScrollBar m_hbar, m_vbar;
    CWnd m_clip;
    HWND m_control = nullptr;
    int m_thickness = 16;
    CBitmap m_strip;
    bool m_forwarding = false;
    WNDPROC m_former = nullptr;
};

// ---------------------------------------------------------------- camera tree

// Tree of cameras: black background, coloured labels, check marks in item
// images 0 and 1 (bitmap 147), drag and drop of cameras.
class CameraTree : public CTreeCtrl {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    HTREEITEM InsertRootItem(const char* text, int image, int selectedImage, DWORD_PTR data);
    HTREEITEM InsertChildItem(const char* text, HTREEITEM parent, int image, int selectedImage, DWORD_PTR data,
                              HTREEITEM after = nullptr);
    HTREEITEM GetRootItemAt(int n) const;
    bool Dragging() const { return m_dragging; }

protected:
    void PreSubclassWindow() override;
    afx_msg void OnCustomDraw(NMHDR* h, LRESULT* result);
    afx_msg void OnBeginDrag(NMHDR* h, LRESULT* result);
    afx_msg void OnLButtonDown(UINT flags, CPoint p);
    afx_msg void OnLButtonUp(UINT flags, CPoint p);
    afx_msg void OnMouseMove(UINT flags, CPoint p);
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    void Setup();
    void EndDrag();
    bool IsCheckable(HTREEITEM item) const;

    CImageList m_images;
    CImageList* m_dragImage = nullptr;
    bool m_creating = false;
    bool m_dragging = false;
    bool m_autoScrollRunning = false;
    HTREEITEM m_dragged = nullptr;
    HTREEITEM m_dropTarget = nullptr;
    HCURSOR m_arrow = nullptr, m_no = nullptr;
    HWND m_notify = nullptr;
    CPoint m_lastPoint;
};

// ---------------------------------------------------------------- dialogs

// Resource ids of the small skinned dialogs and their controls.
enum {
    IDD_SKIN_MESSAGEBOX = 157,
    IDD_SKIN_INFORMATION = 195,
    IDD_SKIN_LOADINGBAR = 103,
    IDD_SKIN_ROTATION = 202,
    IDD_SKIN_SPLASH = 259,
    IDB_CAMERA_TREE_ICONS = 147,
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
class SkinDialog : public CDialog {
public:
    using CDialog::CDialog;

protected:
    afx_msg LRESULT OnNcHitTest(CPoint p);
    // Copies `caption` to its rectangle with `text` written into it.
    void DrawCaption(CDC* dc, const SkinBitmap& caption, const CString& text);
    // The framed look: caption strip in three cells across the top, frame
    // cells around the rest.
    void DrawFramed(CDC* dc, const SkinBitmap& caption, const SkinBitmap& frame, const CString& title);
    void CreateCloseButton(SkinButton& button, UINT id, const char* section, bool topRight);
    DECLARE_MESSAGE_MAP()
};

class CDlgMessageBox : public SkinDialog {
public:
    CDlgMessageBox() : SkinDialog(IDD_SKIN_MESSAGEBOX) {}
    // IDOK or IDCANCEL. type 0: OK only; otherwise OK and Cancel. A
    // non-zero time-out ends the box with IDOK.
    INT_PTR ShowModal(const char* text, int type, UINT timeoutMs);

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose() { OnCancel(); }
    afx_msg void OnCloseButton() { EndDialog(IDCANCEL); }
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    DECLARE_MESSAGE_MAP()

private:
    CString m_text;
    int m_type = 0;
    UINT m_timeout = 0;
    SkinButton m_close;
    SkinBitmap m_background, m_caption;
    TextButton m_ok, m_cancel;
    CBrush m_brush{RGB(43, 43, 43)};
};

class CDlgInformation : public SkinDialog {
public:
    CDlgInformation() : SkinDialog(IDD_SKIN_INFORMATION) {}
    void SetTexts(const char* title, const char* group, const char* body);

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    DECLARE_MESSAGE_MAP()

private:
    CString m_title, m_group, m_body;
    SkinButton m_close;
    SkinBitmap m_frame, m_caption;
    TextButton m_ok;
    SkinGroupPanel m_panel;
    CBrush m_brush{RGB(43, 43, 43)};
};

class CDlgRotationInterval : public SkinDialog {
public:
    CDlgRotationInterval() : SkinDialog(IDD_SKIN_ROTATION) {}

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    DECLARE_MESSAGE_MAP()

private:
    SkinButton m_close;
    SkinBitmap m_frame, m_caption;
    TextButton m_ok;
    CComboBox m_list;
    CBrush m_brush{RGB(43, 43, 43)};
};

class CDlgLoadingBar : public SkinDialog {
public:
    CDlgLoadingBar() : SkinDialog(IDD_SKIN_LOADINGBAR) {}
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
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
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
    CBrush m_brush{RGB(59, 59, 59)};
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

// The small skinned controls every window builds on: the bitmap push,
// toggle and latch button, the dialog text button, the group panel, the
// percentage bar and the cell selector, with the notifications they send.
// Bitmaps come through the skin host's SkinInfo. User-interface thread
// only.
#pragma once

#include "classlib/classlib.h"
#include "skin_info.h"

// Notifications of the skinned controls.
enum : UINT {
    NM_SKINBUTTON_RELEASED = 1529,  // WM_NOTIFY code, sent by a latch button on release
    WM_SEGMENT_SELECT = 0x5F8,      // wParam SegmentSelector*, lParam selected cell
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
    int LoadStrip(const char* path) { return AttachSkinBitmapFile(m_strip, path); }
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
    void SetKnobTopBottom(int top, int bottom)
    {
        m_knobRect.top = top;
        m_knobRect.bottom = bottom;
    }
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

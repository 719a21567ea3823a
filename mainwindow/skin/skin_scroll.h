// Skinned scroll bars: the bar painted from the skin's scroll bar strip and
// the frame that wraps a list or tree control so that it scrolls through
// two such bars instead of its own. The frame is made by
// SkinInfo::ApplyScrollBarSkin. User-interface thread only.
#pragma once

#include "classlib/classlib.h"
#include "skin_geometry.h"

enum : UINT {
    WM_SCROLLFRAME_UPDATE = 0x5F5,  // posted by a wrapped control to its scroll frame
};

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

/*
 * Replaces the system scroll bars of a control with bars drawn from a skin strip. A frame window
 * takes the control's place in its parent, holds the control in a clip window and puts the skinned
 * bars beside it. The control keeps its own scroll state: the bars send scroll messages to the
 * frame, the frame forwards them to the control and then copies the control's state back into the
 * bars. The control is subclassed so that the frame can correct its client area, notice changes
 * and delete itself when the control is destroyed.
 */
#include "skin_scroll.h"

#include "skin_info.h"

#include <algorithm>

namespace {

// These are timer ids, not delays. kRepeat and kFrameSync may be equal because they belong to
// different windows, the bar and the frame.
const UINT_PTR kFirstRepeat = 200, kRepeat = 100, kFrameSync = 100;

int CellColumn(int part, bool vertical)
{
    // Columns 0 to 3 hold up, down, thumb and track of a vertical bar and 4 to 7 the same for a
    // horizontal one, so a horizontal thumb is column 6. The rows below are the normal, hot and
    // pressed looks.
    int col = part == kPartArrowUp ? 0 : part == kPartArrowDown ? 1 : part == kPartThumb ? 2 : 3;
    return vertical ? col : col + 4;
}

// The strip is 9 cells wide; a cell is as wide as a bar is thick.
int StripCellSize(HBITMAP strip, int fallback)
{
    BITMAP b{};
    // A strip 153 pixels wide gives cells of 17; one narrower than 9 pixels, or none, keeps the
    // fallback.
    if (strip && ::GetObjectA(strip, sizeof b, &b) && b.bmWidth >= 9)
        return b.bmWidth / 9;
    return fallback;
}

}  // namespace

// ---------------------------------------------------------------- SkinScrollBar

BEGIN_MESSAGE_MAP(SkinScrollBar, CScrollBar)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_SIZE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_TIMER()
    ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
    ON_MESSAGE(SBM_SETSCROLLINFO, OnSetScrollInfo)
    ON_MESSAGE(SBM_GETSCROLLINFO, OnGetScrollInfo)
END_MESSAGE_MAP()

void SkinScrollBar::SetStrip(HBITMAP strip)
{
    // The bar only stores the handle. The frame holds the same bitmap in its own m_strip, which
    // has to last as long as the bars draw.
    m_strip = strip;
    m_cell = StripCellSize(strip, m_cell);
    if (!m_hWnd)
        return;
    CRect r;
    GetWindowRect(&r);
    GetParent()->ScreenToClient(&r);
    if (Vertical())
        MoveWindow(r.left, r.top, m_cell, r.Height());
    else
        MoveWindow(r.left, r.top, r.Width(), m_cell);
}

ScrollGeometry SkinScrollBar::Geometry() const { return ComputeScrollGeometry(m_length, m_cell, m_state); }

void SkinScrollBar::OnSize(UINT, int cx, int cy) { m_length = Vertical() ? cy : cx; }

// The part numbers equal the scroll codes, so a part can be passed as the code. Sending does not
// move the bar itself: its position changes when the new state arrives through SBM_SETSCROLLINFO.
void SkinScrollBar::Send(int code, int pos)
{
    CWnd* parent = GetParent();
    if (parent)
        parent->SendMessage(Vertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos),
                            reinterpret_cast<LPARAM>(m_hWnd));
}

void SkinScrollBar::DrawPart(CDC* dc, const ScrollGeometry& g, int part, int row)
{
    const int from = g.start[part], to = g.end[part], len = to - from, s = m_cell;
    // Without a strip the bar still works with the mouse but draws nothing.
    if (len <= 0 || !m_strip)
        return;
    const bool v = Vertical();
    CDC mem;
    mem.CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(mem.m_hDC, m_strip);
    const int cx = CellColumn(part, v) * s, cy = row * s;
    auto put = [&](int at, int n, int srcOff, int srcLen) {  // along-axis copy of part of a cell
        if (v)
            dc->StretchBlt(0, at, s, n, &mem, cx, cy + srcOff, s, srcLen, SRCCOPY);
        else
            dc->StretchBlt(at, 0, n, s, &mem, cx + srcOff, cy, srcLen, s, SRCCOPY);
    };
    if (part == kPartArrowUp || part == kPartArrowDown) {
        // An arrow shortened by a small bar is squeezed, not cut: with cell 16 and length 20 the
        // whole cell goes into 10 pixels.
        put(from, len, 0, s);  // a plain copy when the arrow is s long
    } else if (part == kPartThumb) {
        // The thumb keeps 3 pixels of the cell at each end and repeats the middle between them.
        // With cell 16 and a thumb of 30, the 24 pixels between the ends are filled by pieces of
        // 10, 10 and 4. A cell of 6 or less steps by one pixel, so the loop still ends.
        const int end = len >= 6 ? 3 : len / 2;
        put(from, end, 0, end);
        put(to - end, end, s - end, end);
        for (int at = from + end; at<to - end; at += s - 6> 0 ? s - 6 : 1) {
            int n = std::min(s - 6 > 0 ? s - 6 : 1, to - end - at);
            put(at, n, 3, n);
        }
    } else {
        for (int at = from; at < to; at += s) {
            int n = std::min(s, to - at);
            put(at, n, 0, n);  // whole cells, the last one cut
        }
    }
    ::SelectObject(mem.m_hDC, old);
}

// Draws at once, without waiting for a paint message, and picks the look of the arrows and the
// thumb. Dragging comes before pressed and pressed before hot; a pressed part looks normal while
// the pointer is off it.
void SkinScrollBar::DrawAll()
{
    if (!m_hWnd)
        return;
    CClientDC dc(this);
    const ScrollGeometry g = Geometry();
    DrawPart(&dc, g, kPartTrackBefore, 0);
    DrawPart(&dc, g, kPartTrackAfter, 0);
    for (int part : {kPartArrowUp, kPartArrowDown, kPartThumb}) {
        int row = 0;
        if (part == kPartThumb && m_dragging)
            row = 2;
        else if (part == m_pressed && !m_repeatSuppressed)
            row = 2;
        else if (part == m_hot && m_pressed == kPartNone)
            row = 1;
        DrawPart(&dc, g, part, row);
    }
}

// Paints each part in its normal row. The hot and pressed looks come from DrawAll, which is why
// OnLButtonUp calls it again after UpdateWindow.
void SkinScrollBar::OnPaint()
{
    CPaintDC dc(this);
    const ScrollGeometry g = Geometry();
    for (int part : {kPartTrackBefore, kPartTrackAfter, kPartArrowUp, kPartArrowDown, kPartThumb})
        DrawPart(&dc, g, part, 0);
}

void SkinScrollBar::OnLButtonDown(UINT, CPoint p)
{
    // With the capture, the bar gets the button release and the moves even when the pointer has
    // left it.
    SetCapture();
    const ScrollGeometry g = Geometry();
    const int part = ScrollHitTest(g, Along(p));
    if (part == kPartNone)
        return;
    if (part == kPartThumb) {
        m_dragging = true;
        // From here on Geometry places the thumb by trackPosition, so it follows the mouse
        // whatever position the control reports.
        m_state.trackPosition = m_state.position;
        m_dragStartAlong = Along(p);
        m_dragStartPos = m_state.position;
        DrawAll();
        return;
    }
    m_pressed = part;
    m_repeatSuppressed = false;
    Send(part);
    // A held part scrolls once now, again after half a second and then every 100 ms.
    SetTimer(kFirstRepeat, 500);
    DrawAll();
}

void SkinScrollBar::Repeat()
{
    // The timer keeps running while the pointer is off the pressed part, so moving back onto it
    // resumes the scrolling.
    if (m_repeatSuppressed || m_pressed == kPartNone)
        return;
    const ScrollGeometry g = Geometry();
    // Range 0 to 99 with page 10 gives 90, where the last page is fully shown.
    const int last = m_state.minimum + g.range;  // the highest position the page allows
    if (m_pressed == kPartArrowUp) {
        if (m_state.position <= m_state.minimum)
            KillTimer(kRepeat);
        else
            Send(SB_LINEUP);
    } else if (m_pressed == kPartArrowDown) {
        if (m_state.position >= last)
            KillTimer(kRepeat);
        else
            Send(SB_LINEDOWN);
    } else {
        CPoint p;
        ::GetCursorPos(&p);
        ScreenToClient(&p);
        // Paging stops once the thumb has reached the pointer; otherwise it would run past it.
        if (ScrollHitTest(g, Along(p)) == kPartThumb)
            KillTimer(kRepeat);
        else
            Send(m_pressed);
    }
}

void SkinScrollBar::OnTimer(UINT_PTR id)
{
    if (id == kFirstRepeat) {
        KillTimer(kFirstRepeat);
        SetTimer(kRepeat, 100);
        Repeat();
    } else if (id == kRepeat) {
        Repeat();
    }
}

void SkinScrollBar::OnMouseMove(UINT, CPoint p)
{
    // A leave request is used up when WM_MOUSELEAVE arrives. OnMouseLeave clears the flag so that
    // the next move asks again.
    if (!m_leaveTracking) {
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, m_hWnd, 0};
        m_leaveTracking = ::TrackMouseEvent(&t) != FALSE;
    }
    const ScrollGeometry g = Geometry();
    if (m_dragging) {
        // Computed from where the drag began, not from the last move, so rounding errors do not
        // add up.
        int pos = ScrollDragPosition(g, m_state, m_dragStartPos, m_dragStartAlong, Along(p));
        if (pos != m_state.trackPosition) {
            m_state.trackPosition = pos;
            DrawAll();
            // Sent as SB_THUMBPOSITION, not SB_THUMBTRACK, so Forward copies the control's state
            // back on each step of the drag.
            Send(SB_THUMBPOSITION, m_state.trackPosition);
        }
        return;
    }
    const int part = ScrollHitTest(g, Along(p));
    if (m_pressed == kPartNone) {
        int hot = (part == kPartThumb || part == kPartArrowUp || part == kPartArrowDown) ? part : kPartNone;
        if (hot != m_hot) {
            m_hot = hot;
            DrawAll();
        }
        return;
    }
    bool outside = part != m_pressed;
    if (outside != m_repeatSuppressed) {
        m_repeatSuppressed = outside;
        DrawAll();
    }
}

LRESULT SkinScrollBar::OnMouseLeave(WPARAM, LPARAM)
{
    m_leaveTracking = false;
    if (m_hot != kPartNone) {
        m_hot = kPartNone;
        DrawAll();
    }
    return 0;
}

void SkinScrollBar::OnLButtonUp(UINT, CPoint p)
{
    ReleaseCapture();
    if (!m_dragging) {
        // Either timer may be running, depending on how long the button was held.
        KillTimer(kFirstRepeat);
        KillTimer(kRepeat);
        m_pressed = kPartNone;
        m_repeatSuppressed = false;
        DrawAll();
        return;
    }
    m_dragging = false;
    const int track = m_state.trackPosition;
    // The final position goes out while trackPosition is still set. Resetting it first would let
    // the thumb jump back to the old position if the bar is redrawn during the call.
    Send(SB_THUMBPOSITION, track);
    m_state.trackPosition = -1;
    CRect c;
    GetClientRect(&c);
    // The hit test looks along the axis only, so the client rectangle decides whether the pointer
    // is also within the bar's thickness.
    m_hot = c.PtInRect(p) && ScrollHitTest(Geometry(), Along(p)) == kPartThumb ? kPartThumb : kPartNone;
    Invalidate(FALSE);
    UpdateWindow();
    DrawAll();
}

// The state lives in m_state alone, and only the fields named in the mask change. A position out
// of range is stored as given; the geometry limits it when drawing.
LRESULT SkinScrollBar::OnSetScrollInfo(WPARAM redraw, LPARAM info)
{
    auto* si = reinterpret_cast<SCROLLINFO*>(info);
    if (!si)
        return 0;
    if (si->fMask & SIF_RANGE) {
        m_state.minimum = si->nMin;
        m_state.maximum = si->nMax;
    }
    if (si->fMask & SIF_PAGE)
        m_state.page = static_cast<int>(si->nPage);
    if (si->fMask & SIF_POS)
        m_state.position = si->nPos;
    if (redraw) {
        Invalidate(FALSE);
        UpdateWindow();
    }
    return 1;
}

LRESULT SkinScrollBar::OnGetScrollInfo(WPARAM, LPARAM info)
{
    auto* si = reinterpret_cast<SCROLLINFO*>(info);
    if (!si)
        return 0;
    if (si->fMask & SIF_RANGE) {
        si->nMin = m_state.minimum;
        si->nMax = m_state.maximum;
    }
    if (si->fMask & SIF_PAGE)
        si->nPage = static_cast<UINT>(m_state.page);
    if (si->fMask & SIF_POS)
        si->nPos = m_state.position;
    // Outside a drag the track position is the normal position.
    if (si->fMask & SIF_TRACKPOS)
        si->nTrackPos = m_state.trackPosition >= 0 ? m_state.trackPosition : m_state.position;
    return 1;
}

// ---------------------------------------------------------------- SkinScrollBarFrame

BEGIN_MESSAGE_MAP(SkinScrollBarFrame, CWnd)
    ON_MESSAGE(WM_SCROLLFRAME_UPDATE, OnFrameUpdate)
    ON_WM_SIZE()
    ON_WM_VSCROLL()
    ON_WM_HSCROLL()
    ON_WM_TIMER()
    ON_WM_PAINT()
END_MESSAGE_MAP()

SkinScrollBarFrame::~SkinScrollBarFrame() = default;

BOOL SkinInfo::ApplyScrollBarSkin(CWnd* control)
{
    if (!control || !control->m_hWnd)
        return FALSE;
    char name[256] = "";
    ::GetPrivateProfileStringA("Scrollbar", "Object", "", name, sizeof name, m_file);
    HBITMAP strip = LoadSkinBitmapFile(FilePath(name));
    // On success the frame is on its own: ControlProc deletes it when the control is destroyed.
    // Only a failed attach is cleaned up here.
    auto* frame = new SkinScrollBarFrame;
    if (!frame->AttachControl(control, strip)) {
        delete frame;
        return FALSE;
    }
    return TRUE;
}

BOOL SkinScrollBarFrame::AttachControl(CWnd* control, HBITMAP strip)
{
    m_strip.Attach(strip);
    m_thickness = StripCellSize(strip, m_thickness);
    HWND c = control->m_hWnd;
    m_control = c;
    HWND parent = ::GetParent(c);
    CRect r;
    ::GetWindowRect(c, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    // The frame takes over the control's id, visibility and rectangle, so the parent finds the
    // frame where the control was.
    const UINT id = static_cast<UINT>(::GetDlgCtrlID(c));
    const DWORD style = static_cast<DWORD>(::GetWindowLongA(c, GWL_STYLE));
    const DWORD ex = static_cast<DWORD>(::GetWindowLongA(c, GWL_EXSTYLE));
    DWORD frameStyle = WS_CHILD | (style & WS_VISIBLE), frameEx = 0;
    CSize inner = r.Size();
    // Borders move from the control to the frame so that they enclose the skinned bars too, and
    // the control shrinks to fit: 200 x 100 with edges of 2 pixels leaves 196 x 96.
    if (style & WS_BORDER) {
        frameStyle |= WS_BORDER;
        ::SetWindowLongA(c, GWL_STYLE, static_cast<LONG>(style & ~WS_BORDER));
        inner.cx -= 2 * ::GetSystemMetrics(SM_CXBORDER);
        inner.cy -= 2 * ::GetSystemMetrics(SM_CYBORDER);
    }
    if (ex & WS_EX_CLIENTEDGE) {
        frameEx |= WS_EX_CLIENTEDGE;
        ::SetWindowLongA(c, GWL_EXSTYLE, static_cast<LONG>(ex & ~WS_EX_CLIENTEDGE));
        inner.cx -= 2 * ::GetSystemMetrics(SM_CXEDGE);
        inner.cy -= 2 * ::GetSystemMetrics(SM_CYEDGE);
    }
    const char* cls = AfxRegisterWndClass(0, ::LoadCursorA(nullptr, IDC_ARROW));
    if (!CreateEx(frameEx, cls, "SkinScrollBarFrame", frameStyle, r, CWnd::FromHandle(parent), id))
        return FALSE;
    const CRect none(0, 0, 0, 0);
    m_clip.Create(nullptr, "LIMIT", WS_VISIBLE | WS_CLIPCHILDREN, none, this, 200);
    m_hbar.Create(SBS_HORZ | WS_CHILD, none, this, 100);
    m_vbar.Create(SBS_VERT | WS_CHILD, none, this, 101);
    m_hbar.SetStrip(strip);
    m_vbar.SetStrip(strip);
    ::SetParent(c, m_clip.m_hWnd);
    ::SetWindowLongPtrA(c, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The user data must hold the frame before the procedure is swapped, because ControlProc finds
    // the frame there; the control may not use that slot itself. SWP_FRAMECHANGED below then sends
    // the first WM_NCCALCSIZE through ControlProc, which places the bars.
    m_former = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(c, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SkinScrollBarFrame::ControlProc)));
    ::SetWindowPos(c, nullptr, 0, 0, inner.cx, inner.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // Polling catches scroll changes that the control makes without erasing its background.
    SetTimer(kFrameSync, 500);
    return TRUE;
}

LRESULT CALLBACK SkinScrollBarFrame::ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* frame = reinterpret_cast<SkinScrollBarFrame*>(::GetWindowLongPtrA(h, GWLP_USERDATA));
    if (!frame)
        return ::DefWindowProcA(h, msg, wp, lp);
    // Copied now: the frame may be gone before the former procedure runs.
    const WNDPROC former = frame->m_former;
    if (msg == WM_DESTROY) {
        ::SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(former));
        ::SetWindowLongPtrA(h, GWLP_USERDATA, 0);
        // The control goes back to the frame's parent before the frame is destroyed. Left inside,
        // it would be destroyed a second time as the frame's child while it is still handling
        // WM_DESTROY.
        CRect r;
        frame->GetWindowRect(&r);
        HWND parent = ::GetParent(frame->m_hWnd);
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        ::SetParent(h, parent);
        ::SetWindowPos(h, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        frame->DestroyWindow();
        delete frame;
        return ::CallWindowProcA(former, h, msg, wp, lp);
    }
    // The control answers first, so the code below works on its finished result.
    LRESULT r = ::CallWindowProcA(former, h, msg, wp, lp);
    // While Forward is sending, the bars are not synchronised from here; Forward does it once the
    // control has scrolled.
    if (frame->m_forwarding)
        return r;
    if (msg == WM_ERASEBKGND) {
        frame->Sync(frame->m_vbar, SB_VERT, false);
        frame->Sync(frame->m_hbar, SB_HORZ, false);
    } else if (msg == WM_NCCALCSIZE && wp) {
        frame->AfterCalcSize(reinterpret_cast<NCCALCSIZE_PARAMS*>(lp));
    }
    return r;
}

// Exchanges the room of the system bar for that of the skinned one. In a control 200 wide with
// system bar 17 and skin bar 12, the client area ends at 200 - 17 + 5 = 188 and the skin bar takes
// 188 to 200. OnFrameUpdate then makes the clip window 188 wide, which hides the rest of the
// control.
void SkinScrollBarFrame::AfterCalcSize(NCCALCSIZE_PARAMS* p)
{
    const DWORD style = static_cast<DWORD>(::GetWindowLongA(m_control, GWL_STYLE));
    const DWORD ex = static_cast<DWORD>(::GetWindowLongA(m_control, GWL_EXSTYLE));
    const int b = ::GetSystemMetrics(SM_CXVSCROLL), s = m_thickness;
    RECT& c = p->rgrc[0];  // the control's new client area, in the clip window's coordinates
    const bool vbar = (style & WS_VSCROLL) != 0, hbar = (style & WS_HSCROLL) != 0;
    const bool left = (ex & WS_EX_LEFTSCROLLBAR) != 0;
    if (vbar) {
        if (left)
            c.left -= b - s;
        else
            c.right += b - s;
    }
    if (hbar)
        c.bottom += b - s;
    // Where the clip window sits in the frame: the bars are the frame's
    // children, beside the clip window.
    CRect clip;
    m_clip.GetWindowRect(&clip);
    ScreenToClient(&clip);
    const int ox = clip.left, oy = clip.top;
    const int cw = c.right - c.left, ch = c.bottom - c.top;
    if (vbar) {
        int x = left ? c.left + ox - s : c.right + ox;
        m_vbar.SetWindowPos(nullptr, x, c.top + oy, s, ch, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    } else {
        m_vbar.ShowWindow(SW_HIDE);
    }
    if (hbar)
        m_hbar.SetWindowPos(nullptr, c.left + ox, c.bottom + oy, cw, s, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    else
        m_hbar.ShowWindow(SW_HIDE);
    // Posted, so that the clip window and the control move only after this size calculation is
    // over.
    PostMessage(WM_SCROLLFRAME_UPDATE, style & WS_VSCROLL, ex & WS_EX_LEFTSCROLLBAR);
}

LRESULT SkinScrollBarFrame::OnFrameUpdate(WPARAM vscroll, LPARAM leftBar)
{
    CRect c;
    GetClientRect(&c);
    const int s = m_thickness;
    if (m_hbar.IsWindowVisible())
        c.bottom -= s;
    int offset = 0;
    if (vscroll) {
        if (leftBar) {
            c.left += s;
            // With the bar on the left, the clip window starts after it and the control moves left
            // by the same amount, so its own bar strip lies outside the clip window.
            offset = -s;
        } else {
            c.right -= s;
        }
    }
    m_clip.MoveWindow(c.left, c.top, c.Width(), c.Height());
    ::SetWindowPos(m_control, nullptr, offset, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

void SkinScrollBarFrame::OnSize(UINT, int cx, int cy)
{
    if (cx <= 0 || cy <= 0 || !m_control)
        return;
    // Both first take the full size. Resizing the control sends WM_NCCALCSIZE, and the update
    // posted from there cuts the clip window back beside the bars.
    m_clip.MoveWindow(0, 0, cx, cy);
    ::SetWindowPos(m_control, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SkinScrollBarFrame::Forward(UINT msg, UINT code, UINT pos, SkinScrollBar& bar, int which)
{
    // The zero lParam below is what a window gets from its own standard bars, so the control
    // handles the message as usual.
    m_forwarding = true;
    ::SendMessageA(m_control, msg, MAKEWPARAM(code, pos), 0);
    m_forwarding = false;
    if (code != SB_THUMBTRACK)
        Sync(bar, which, true);
}

void SkinScrollBarFrame::OnVScroll(UINT code, UINT pos, CScrollBar*)
{
    Forward(WM_VSCROLL, code, pos, m_vbar, SB_VERT);
}
void SkinScrollBarFrame::OnHScroll(UINT code, UINT pos, CScrollBar*)
{
    Forward(WM_HSCROLL, code, pos, m_hbar, SB_HORZ);
}

void SkinScrollBarFrame::Sync(SkinScrollBar& bar, int which, bool always)
{
    const DWORD style = static_cast<DWORD>(::GetWindowLongA(m_control, GWL_STYLE));
    if (!(style & (which == SB_VERT ? WS_VSCROLL : WS_HSCROLL)))
        return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    if (!::GetScrollInfo(m_control, which, &si))
        return;
    const ScrollState& st = bar.State();
    // Without `always`, an unchanged state stops here, which spares a redraw on each timer tick
    // and erase.
    if (!always && st.minimum == si.nMin && st.maximum == si.nMax && st.position == si.nPos &&
        st.page == static_cast<int>(si.nPage))
        return;
    // The track position is left out because the bar keeps its own during a drag.
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    bar.SendMessage(SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&si));
    // A page that covers everything disables the bar: maximum 99 with page 100 is off, with page
    // 10 on.
    bar.EnableWindow(si.nMax >= static_cast<int>(si.nPage));
}

void SkinScrollBarFrame::OnTimer(UINT_PTR id)
{
    if (id != kFrameSync)
        return;
    // A dragged bar is left to follow the mouse, and a hidden one has nothing to show.
    if (m_vbar.IsWindowVisible() && !m_vbar.Dragging())
        Sync(m_vbar, SB_VERT, false);
    if (m_hbar.IsWindowVisible() && !m_hbar.Dragging())
        Sync(m_hbar, SB_HORZ, false);
}

void SkinScrollBarFrame::OnPaint()
{
    // Constructing the paint context marks the window as painted; without it the system would keep
    // sending WM_PAINT.
    CPaintDC dc(this);  // the frame shows only its children
}

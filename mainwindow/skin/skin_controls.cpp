/*
 * Draws the skinned buttons, group panel, percentage bar and cell selector, and sets buttons up
 * from a section of the skin. Each control keeps its state in members and picks or cuts its
 * picture from a bitmap by that state, so handlers change the state first and paint afterwards.
 * SkinButton paints itself, while TextButton waits for the owner-draw request. SkinButton and
 * SegmentSelector report to their parent with sent messages, which means the receiver runs before
 * the handler goes on.
 */
#include "skin_controls.h"

#include "skin_geometry.h"

// ---------------------------------------------------------------- SkinInfo parts

int SkinInfo::CreateSkinButton(const char* section, const char* caption, CWnd* parent, UINT id, int index,
                               SkinButton* button, int type)
{
    // A button object may be used again for another window, so its old window goes first. This
    // also happens when the call only asks for the count.
    if (button && button->m_hWnd)
        button->DestroyWindow();
    // Index -1 asks how many buttons the section has. The answer is held within 0 and
    // kSkinMaxButtonCount: -1 gives 0 and 200 gives 64.
    if (index == -1) {
        int n = ReadInt(section, "ButtonCount");
        return n < 0 ? 0 : (n > kSkinMaxButtonCount ? kSkinMaxButtonCount : n);
    }
    if (!button)
        return index;
    CRect r = GetObjectRect(section, index);
    button->Create(caption, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, r, parent, id);
    // A button that never gets a strip draws its caption as text instead.
    button->LoadBitmap(ObjectPath(section, index));
    button->SetType(type);
    return index;
}

BOOL SkinInfo::LoadTextButtonBitmap(const char* section, int index, TextButton& button)
{
    CRect r = GetObjectRect(section, index);
    // For a text button the right and bottom values of the object's rectangle serve as the width
    // and height of one strip cell; left and top are not used.
    button.SetCellSize(CSize(r.right, r.bottom));
    return button.LoadStrip(ObjectPath(section, index)) != 0;
}

// ---------------------------------------------------------------- SkinButton

BEGIN_MESSAGE_MAP(SkinButton, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_ENABLE()
    ON_MESSAGE(WM_REFLECT_BASE + WM_DRAWITEM, OnReflectedDrawItem)
END_MESSAGE_MAP()

SkinButton::SkinButton() = default;
SkinButton::~SkinButton() = default;

BOOL SkinButton::Create(const char* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    m_caption = caption ? caption : "";
    m_id = id;
    // A window created disabled gets no WM_ENABLE, so the flag has to start from the style.
    m_enabled = !(style & WS_DISABLED);
    return CWnd::Create("BUTTON", caption, style, rect, parent, id);
}

int SkinButton::LoadBitmap(const char* path)
{
    if (!AttachSkinBitmapFile(m_strip, path))
        return 0;
    m_hasStrip = true;
    return 1;
}

void SkinButton::SetCheck(BOOL on)
{
    // Any non-zero value is stored as TRUE. The button is painted at once, without waiting for
    // WM_PAINT, and the parent is not notified; before the window exists only the flag changes.
    m_check = on ? TRUE : FALSE;
    if (m_hWnd) {
        CClientDC dc(this);
        Draw(&dc, false);
    }
}

void SkinButton::SetBackColor(COLORREF c)
{
    m_back = c;
    if (m_hWnd)
        Invalidate();
}

void SkinButton::SetFonts(int pressedHeight, int normalHeight, const char* face)
{
    // The old fonts are released first so that the two objects can take new ones. A null or empty
    // face falls back to the default named here.
    m_pressedFont.DeleteObject();
    m_normalFont.DeleteObject();
    const char* f = face && *face ? face : "Arial Rounded MT Bold";
    GetSkinHost()->CreateLangFont(&m_pressedFont, pressedHeight, FW_BOLD, ANTIALIASED_QUALITY, 0, f);
    GetSkinHost()->CreateLangFont(&m_normalFont, normalHeight, FW_BOLD, ANTIALIASED_QUALITY, 0, f);
}

// `held`: the mouse is down on a button whose check state is off.
void SkinButton::Draw(CDC* dc, bool held)
{
    CRect c;
    GetClientRect(&c);
    if (m_hasStrip) {
        // Disabled wins over checked and held. A cell is as wide as the button, so on a button 40
        // pixels wide the disabled cell starts at x = 80.
        int cell = !m_enabled ? 2 : (m_check || held) ? 1 : 0;
        DrawBitmapPart(dc, m_strip, 0, 0, c.Width(), c.Height(), cell * c.Width(), 0, c.Width(), c.Height());
        return;
    }
    dc->FillSolidRect(&c, m_back);
    dc->SetBkMode(TRANSPARENT);
    // The font follows the check state alone, while the text colour also reacts to `held`: a push
    // button under the mouse changes colour but keeps its normal font.
    CFont* font = (m_enabled && m_check) ? &m_pressedFont : &m_normalFont;
    CFont* old = dc->SelectObject(font);
    dc->SetTextColor(!m_enabled ? m_disabledText : (m_check || held) ? m_pressedText : m_normalText);
    // With TA_CENTER the x given to TextOut is the middle of the text, hence half the width. The
    // former alignment is put back afterwards.
    UINT align = ::SetTextAlign(dc->m_hDC, TA_CENTER | TA_TOP);
    dc->TextOut(c.Width() / 2, (c.Height() - 14) / 2, m_caption);
    ::SetTextAlign(dc->m_hDC, align);
    if (old)
        dc->SelectObject(old);
}

void SkinButton::OnPaint()
{
    CPaintDC dc(this);
    Draw(&dc, false);
}

// Changes the check state by type, lets the system class handle the press, then draws. The press
// is always shown with cell 1: a toggle just switched off has m_check FALSE and is drawn as held,
// and only the release shows it in cell 0.
void SkinButton::Press(UINT flags, CPoint p, UINT passOn)
{
    if (!m_enabled)
        return;
    SetFocus();
    if (m_type == kToggle)
        m_check = !m_check;
    else if (m_type == kLatch)
        m_check = TRUE;
    // The system class captures the mouse here, which is why a release outside the button still
    // reaches OnLButtonUp.
    DefWindowProc(passOn, flags, MAKELPARAM(p.x, p.y));
    CClientDC dc(this);
    Draw(&dc, !m_check);
}

void SkinButton::OnLButtonDown(UINT flags, CPoint p) { Press(flags, p, WM_LBUTTONDOWN); }

// The system class turns a quick second press on an owner-drawn button into
// a double click that neither captures nor clicks; it is a press here.
void SkinButton::OnLButtonDblClk(UINT flags, CPoint p) { Press(flags, p, WM_LBUTTONDOWN); }

LRESULT SkinButton::NotifyReleased()
{
    NMHDR h{};
    h.hwndFrom = m_hWnd;
    h.idFrom = m_id;
    h.code = NM_SKINBUTTON_RELEASED;
    // A child window has no owner, so the parent is the usual receiver. The header lives on this
    // stack frame, so the message must be sent and not posted.
    HWND to = ::GetWindow(m_hWnd, GW_OWNER);
    if (!to)
        to = ::GetParent(m_hWnd);
    return ::SendMessageA(to, WM_NOTIFY, m_id, reinterpret_cast<LPARAM>(&h));
}

void SkinButton::OnLButtonUp(UINT flags, CPoint p)
{
    if (!m_enabled)
        return;
    CRect c;
    GetClientRect(&c);
    bool inside = c.PtInRect(p) != 0;
    // The handle is kept in a local because the receiver of the notification may destroy this
    // button; after that only the local may be used to find out.
    HWND self = m_hWnd;
    // Letting go outside cancels the press: a toggle flips back to its state before the press, and
    // a latch drops its check. The latch notifies in both cases, so the receiver has to read
    // GetCheck to tell them apart.
    if (m_type == kToggle && !inside) {
        m_check = !m_check;
    } else if (m_type == kLatch && m_check) {
        if (!inside)
            m_check = FALSE;
        NotifyReleased();
        if (!::IsWindow(self))
            return;  // the receiver rebuilt its buttons
    }
    {
        CClientDC dc(this);
        Draw(&dc, false);
    }
    // The system class sends the click from here, so the receiver of the click finds the check
    // state settled and the button drawn. Nothing touches the object afterwards.
    Default();
}

void SkinButton::OnMouseMove(UINT flags, CPoint p)
{
    if (m_enabled)
        Default();
}

void SkinButton::OnEnable(BOOL enable)
{
    Default();
    m_enabled = enable != FALSE;
    Invalidate();
}

// ---------------------------------------------------------------- TextButton

BEGIN_MESSAGE_MAP(TextButton, CButton)
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

void TextButton::PreSubclassWindow()
{
    // The button fetches its own strip when it is attached to a window. Without a skin it has
    // none, and DrawItem then draws the text alone.
    if (SkinInfo* skin = GetSkinHost()->Skin())
        skin->LoadTextButtonBitmap("TextButton", 0, *this);
    // The button type is a number and not a set of flags, so the old one must be cleared first: a
    // group box (7) combined with BS_OWNERDRAW (11) would give 15.
    DWORD style = GetStyle();
    ::SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>((style & ~BS_TYPEMASK) | BS_OWNERDRAW));
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Quick second clicks count as ordinary presses here too.
void TextButton::OnLButtonDblClk(UINT flags, CPoint p) { DefWindowProc(WM_LBUTTONDOWN, flags, MAKELPARAM(p.x, p.y)); }

void TextButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    CDC* dc = CDC::FromHandle(dis->hDC);
    m_pressed = (dis->itemState & ODS_SELECTED) != 0;
    m_enabled = (dis->itemState & ODS_DISABLED) == 0;
    CRect r(dis->rcItem);
    CFont* old = dc->SelectObject(GetFont());
    const int cw = m_cell.cx, ch = m_cell.cy;
    if (HasStrip() && cw > 0 && ch > 0) {
        // `group` is the first of three cells. With cells 10 wide, a disabled button takes its
        // ends from x = 60 and x = 80 and its middle from x = 70; on a button 100 wide that middle
        // is stretched to 80.
        int group = !m_enabled ? 6 : m_pressed ? 3 : 0;
        HBITMAP bmp = m_strip;
        DrawBitmapPart(dc, bmp, r.left, r.top, cw, r.Height(), group * cw, 0, cw, ch);
        DrawBitmapPart(dc, bmp, r.left + cw, r.top, r.Width() - 2 * cw, r.Height(), (group + 1) * cw, 0, cw, ch);
        DrawBitmapPart(dc, bmp, r.right - cw, r.top, cw, r.Height(), (group + 2) * cw, 0, cw, ch);
    }
    CString text = GetWindowText();
    if (!text.IsEmpty()) {
        CRect m = r;
        // DT_CALCRECT only measures. Wrapped text has no vertical centring of its own, so the
        // measured box is centred by hand: text of 40 x 16 on a 100 x 30 button starts at 30, 7.
        dc->DrawText(text, &m, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
        CRect t(r.left + (r.Width() - m.Width()) / 2, r.top + (r.Height() - m.Height()) / 2, 0, 0);
        t.right = t.left + m.Width() + 1;
        t.bottom = t.top + m.Height();
        if (m_pressed)
            t.OffsetRect(1, 1);
        dc->SetBkMode(TRANSPARENT);
        if (m_enabled) {
            dc->SetTextColor(RGB(0, 0, 0));
            dc->DrawText(text, &t, DT_WORDBREAK | DT_CENTER);
        } else {
            // Disabled text looks engraved: a light copy one pixel down and right, then the dark
            // text over it. The order matters, as the second drawing must cover the first.
            CRect shifted = t;
            shifted.OffsetRect(1, 1);
            dc->SetTextColor(::GetSysColor(COLOR_BTNHIGHLIGHT));
            dc->DrawText(text, &shifted, DT_WORDBREAK | DT_CENTER);
            dc->SetTextColor(::GetSysColor(COLOR_BTNSHADOW));
            dc->DrawText(text, &t, DT_WORDBREAK | DT_CENTER);
        }
    }
    if (old)
        dc->SelectObject(old);
}

// ---------------------------------------------------------------- SkinGroupPanel

BEGIN_MESSAGE_MAP(SkinGroupPanel, CStatic)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

SkinGroupPanel::SkinGroupPanel()
{
    m_titleFont.CreateFont(16, 7, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           ANTIALIASED_QUALITY, 0, "Arial");
    m_panelBrush.CreateSolidBrush(RGB(207, 207, 207));
}

void SkinGroupPanel::PreSubclassWindow()
{
    // Window regions count from the corner of the whole window, so the window rectangle is
    // measured and not the client area. The extra pixel makes up for the right and bottom edges a
    // region leaves out. The system owns the region once it is set, so it is not deleted here.
    CRect r;
    GetWindowRect(&r);
    SetWindowRgn(::CreateRoundRectRgn(0, 0, r.Width() + 1, r.Height() + 1, 6, 6), TRUE);
}

void SkinGroupPanel::OnPaint()
{
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    // Siblings above the panel in the window order draw themselves.
    for (HWND s = ::GetWindow(m_hWnd, GW_HWNDNEXT); s; s = ::GetWindow(s, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(s))
            continue;
        CRect sr;
        ::GetWindowRect(s, &sr);
        // The walk goes down the window order from the panel and cuts each visible sibling out of
        // the clip region, which must happen before the fills or they would paint over it.
        // Clipping works in client coordinates, hence the conversion.
        ScreenToClient(&sr);
        dc.ExcludeClipRect(&sr);
    }
    CRgn body, strip;
    body.CreateRoundRectRgn(0, 0, c.Width() + 1, c.Height() + 1, 6, 6);
    dc.FillRgn(&body, &m_panelBrush);
    strip.CreateRoundRectRgn(2, 2, c.Width() - 2, 20, 4, 4);
    CBrush dark(RGB(95, 95, 95));
    dc.FillRgn(&strip, &dark);
    // A title given through SetTitle wins over the window text.
    CString title = m_title.IsEmpty() ? GetWindowText() : m_title;
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    CFont* old = dc.SelectObject(&m_titleFont);
    dc.TextOut(2, 2, title);
    if (old)
        dc.SelectObject(old);
}

// ---------------------------------------------------------------- SkinLevelBar

BEGIN_MESSAGE_MAP(SkinLevelBar, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_ENABLE()
END_MESSAGE_MAP()

BOOL SkinLevelBar::Create(const char* className, const char* section, DWORD style, const RECT& rect, CWnd* parent,
                          UINT id)
{
    // The section must be stored before the window is created, because OnCreate runs inside that
    // call and loads the bitmaps by it.
    m_section = section ? section : "";
    return CWnd::Create(className, section, style, rect, parent, id);
}

int SkinLevelBar::OnCreate(LPCREATESTRUCTA cs)
{
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    SkinInfo* skin = GetSkinHost()->Skin();
    if (skin) {
        skin->LoadObjectBitmap(m_section, 0, m_background);
        skin->LoadObjectBitmap(m_section, 1, m_fill);
        m_textRect = skin->GetObjectRect(m_section, 2);
    }
    m_font.CreateFont(m_textHeight - 3, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, "Arial");
    return 0;
}

void SkinLevelBar::SetPercent(int percent)
{
    // Values outside 0 to 100 are clamped, so 150 shows as 100. An unchanged value costs no
    // repaint.
    percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    if (percent == m_percent)
        return;
    m_percent = percent;
    if (m_hWnd) {
        Invalidate(FALSE);
        // Paints at once, so the bar moves even while the caller is busy and handles no messages.
        UpdateWindow();
    }
}

void SkinLevelBar::OnEnable(BOOL enable)
{
    m_enabled = enable != FALSE;
    Invalidate();
}

void SkinLevelBar::OnPaint()
{
    CPaintDC dc(this);
    m_background.Draw(&dc);
    if (!m_enabled)
        return;
    const CRect& f = m_fill.m_rect;
    // Source and target have the same width, so the fill is uncovered from the left and not
    // squeezed.
    int filled = LevelBarFilledWidth(m_percent, m_step, f.Width());
    DrawBitmapPart(&dc, m_fill.m_bitmap, f.left, f.top, filled, f.Height(), 0, 0, filled, f.Height());
    CString text;
    text.Format("%d %%", m_percent);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(m_textColor);
    CFont* old = dc.SelectObject(&m_font);
    // Without a usable text rectangle in the skin the figure is centred over the fill.
    if (m_textRect.Width() > 0 && m_textRect.Height() > 0) {
        CRect t = m_textRect;
        dc.DrawText(text, &t, DT_LEFT | DT_TOP | DT_SINGLELINE);
    } else {
        CRect t = f;
        dc.DrawText(text, &t, DT_CENTER | DT_TOP | DT_SINGLELINE);
    }
    if (old)
        dc.SelectObject(old);
}

// ---------------------------------------------------------------- SegmentSelector

BEGIN_MESSAGE_MAP(SegmentSelector, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

int SegmentSelector::CellWidth() const
{
    // Zero means there is nothing to draw or hit, and OnPaint and OnLButtonDown stop on it. The
    // division rounds down: 100 pixels in 3 cells give 33 each, with one pixel left over at the
    // right.
    if (m_cellCount <= 0 || !m_hWnd)
        return 0;
    CRect c;
    GetClientRect(&c);
    return c.Width() / m_cellCount;
}

CRect SegmentSelector::KnobRect() const
{
    const int c = CellWidth();
    const int kw = m_knob.m_rect.Width();
    // With cells 30 wide, a knob of 12 and cell 1 selected, the knob runs from 48 to 60.
    return CRect(c * (m_selected + 1) - kw, m_knobRect.top, c * (m_selected + 1), m_knobRect.bottom);
}

void SegmentSelector::OnPaint()
{
    CPaintDC dc(this);
    m_background.Draw(&dc);
    if (CellWidth() <= 0)
        return;
    CRect k = KnobRect();
    DrawBitmapPart(&dc, m_knob.m_bitmap, k.left, k.top, k.Width(), k.Height(), 0, 0, k.Width(), k.Height());
}

void SegmentSelector::Select(int cell)
{
    // The new cell is stored before the parent is told, so a handler that calls GetSelected
    // already sees it.
    m_selected = cell;
    GetParent()->SendMessage(WM_SEGMENT_SELECT, reinterpret_cast<WPARAM>(this), m_selected);
    Invalidate();
}

void SegmentSelector::OnLButtonDown(UINT flags, CPoint p)
{
    if (CellWidth() <= 0)
        return;
    CRect k = KnobRect();
    if (k.PtInRect(p)) {
        m_dragging = true;
        SetCapture();
        return;
    }
    // Only clicks level with the knob count. Each moves the selection one cell towards the mouse,
    // however far away it is, and stops at the first and last cell.
    if (p.y < k.top || p.y >= k.bottom)
        return;
    if (p.x < k.left && m_selected > 0)
        Select(m_selected - 1);
    else if (p.x >= k.right && m_selected < m_cellCount - 1)
        Select(m_selected + 1);
}

void SegmentSelector::OnMouseMove(UINT flags, CPoint p)
{
    if (!m_dragging)
        return;
    CRect area;
    GetClientRect(&area);
    area.DeflateRect(1, 1);
    // Leaving the client area, less a border of one pixel, ends the drag and keeps the cell
    // reached so far.
    if (!area.PtInRect(p)) {
        m_dragging = false;
        ReleaseCapture();
        return;
    }
    // The rectangle lost one pixel on each side, so adding 2 restores the full client width: 100
    // became 98 and is 100 again. While dragging, the knob only repaints; the parent hears of the
    // cell on release.
    int cell = SegmentCellAt(p.x, area.Width() + 2, m_cellCount, m_knob.m_rect.Width());
    if (cell != m_selected) {
        m_selected = cell;
        Invalidate();
    }
}

void SegmentSelector::OnLButtonUp(UINT flags, CPoint p)
{
    // A click beside the knob starts no drag and was already reported by Select, so its release
    // must not report again.
    if (!m_dragging)
        return;
    m_dragging = false;
    ReleaseCapture();
    GetParent()->SendMessage(WM_SEGMENT_SELECT, reinterpret_cast<WPARAM>(this), m_selected);
}

/*
 * Draws a one-month calendar with GDI and turns clicks into notices for the parent window.
 * CalendarModel holds the shown month, the selection, the day states and the cell geometry; the
 * window adds the skin bitmap, fonts, arrow buttons and painting. SetStyle has to come before
 * Create, because OnCreate reads the style once to pick the skin section, the fonts and the button
 * colours. A click or an arrow goes to the model, which answers with a notice; the window is
 * invalidated first and the notice sent after that. OnPaint reads the month back from the model
 * each time.
 */
#include "calendar_wnd.h"

#include <cstdio>

namespace {

const COLORREF kSunday = RGB(255, 65, 0), kWhite = RGB(255, 255, 255), kToday = RGB(255, 0, 255),
               kSelectedText = RGB(255, 255, 0), kMarkPen = RGB(255, 0, 0), kSelectedPen = RGB(255, 255, 0),
               kHeading = RGB(255, 255, 12), kClassBack = RGB(43, 43, 43), kSearchBack = RGB(0, 0, 0);

// One arrow button: its command id and its object number in the skin section. In the same section
// object 0 is the background, 5 and 6 place the year and the month, and 7 places the day grid.
struct ButtonSpec {
    UINT id;
    int object;
    const char* caption;  // Webdings: "3" a left, "4" a right triangle
};
const ButtonSpec kButtons[4] = {
    {IDC_CALENDAR_PREV_YEAR, 1, "3"},
    {IDC_CALENDAR_NEXT_YEAR, 2, "4"},
    {IDC_CALENDAR_PREV_MONTH, 3, "3"},
    {IDC_CALENDAR_NEXT_MONTH, 4, "4"},
};

// Style 2 reads the skin section "Calendar2".
CString SectionOf(int style)
{
    CString s;
    s.Format("Calendar%d", style);
    return s;
}

}  // namespace

BEGIN_MESSAGE_MAP(CalendarWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_BN_CLICKED(IDC_CALENDAR_PREV_YEAR, OnPreviousYear)
    ON_BN_CLICKED(IDC_CALENDAR_NEXT_YEAR, OnNextYear)
    ON_BN_CLICKED(IDC_CALENDAR_PREV_MONTH, OnPreviousMonth)
    ON_BN_CLICKED(IDC_CALENDAR_NEXT_MONTH, OnNextMonth)
END_MESSAGE_MAP()

CalendarDate CalendarWnd::Today()
{
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    CalendarDate d;
    d.year = st.wYear;
    d.month = st.wMonth;
    d.day = st.wDay;
    return d;
}

CalendarWnd::CalendarWnd() : m_model(kCalendarSearch, Today()) {}

// Replaces the whole model, so the shown month, the selection and the day states start afresh from
// today.
void CalendarWnd::SetStyle(int style) { m_model = CalendarModel(style, Today()); }

BOOL CalendarWnd::Create(const RECT& rect, CWnd* parent, UINT id)
{
    // The null class name is filled in by PreCreateWindow, which runs before the window is made.
    return CWnd::Create(nullptr, "CalendarWnd", WS_CHILD | WS_VISIBLE, rect, parent, id);
}

BOOL CalendarWnd::PreCreateWindow(CREATESTRUCTA& cs)
{
    // Static, so that every calendar registers with the same brush: AfxRegisterWndClass builds the
    // class name from its arguments, and equal arguments give the same class again. The class
    // keeps using the brush, so it must not be deleted here.
    static HBRUSH background = ::CreateSolidBrush(kClassBack);
    cs.lpszName = "CalendarWnd";
    cs.style &= ~WS_BORDER;
    cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
    cs.lpszClass =
        AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW), background);
    return cs.lpszClass != nullptr;
}

int CalendarWnd::OnCreate(LPCREATESTRUCTA cs)
{
    // Returning -1 makes the creation fail, and Create then returns false.
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    const int style = m_model.Style();
    const CString section = SectionOf(style);
    SkinInfo* skin = GetSkinHost()->Skin();
    // Without a skin the calendar still works, but has no background or arrow buttons, and the
    // year, month and grid positions keep their initial values.
    if (skin) {
        skin->LoadObjectBitmap(section, 0, m_background);
        for (int i = 0; i < 4; ++i) {
            skin->CreateSkinButton(section, kButtons[i].caption, this, kButtons[i].id, kButtons[i].object,
                                   &m_buttons[i], SkinButton::kPush);
            // The captions "3" and "4" are triangles only in Webdings; another font would show the
            // digits.
            m_buttons[i].SetFonts(m_model.ButtonFontHeight(), m_model.ButtonFontHeight(), "Webdings");
            if (style == kCalendarSearch)
                m_buttons[i].SetBackColor(kSearchBack);
        }
        m_yearRect = skin->GetObjectRect(section, 5);
        m_monthRect = skin->GetObjectRect(section, 6);
        const CRect grid = skin->GetObjectRect(section, 7);
        m_model.SetGridOrigin(grid.left, grid.top);
    }
    const int h = m_model.FontHeight();
    m_normalFont.CreateFont(h, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            ANTIALIASED_QUALITY, 0, "Arial Rounded MT Bold");
    m_heavyFont.CreateFont(h, 0, 0, 0, FW_HEAVY, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           ANTIALIASED_QUALITY, 0, "Arial Rounded MT Bold");
    return 0;
}

void CalendarWnd::ShowMonth(int year, int month)
{
    // Repaints only when the model accepted the month. The m_hWnd test lets an owner choose the
    // month before Create.
    if (m_model.ShowMonth(year, month) && m_hWnd)
        Invalidate();
}

BOOL CalendarWnd::OnEraseBkgnd(CDC* dc)
{
    // Other styles are erased with the class brush; the search style needs its own colour behind
    // the skin bitmap.
    if (m_model.Style() != kCalendarSearch)
        return CWnd::OnEraseBkgnd(dc);
    CRect c;
    GetClientRect(&c);
    dc->FillSolidRect(&c, kSearchBack);
    return TRUE;
}

void CalendarWnd::OnPaint()
{
    CPaintDC dc(this);
    m_background.Draw(&dc);
    dc.SetBkMode(TRANSPARENT);
    const CalendarDate today = Today();
    const int cw = m_model.CellWidth();
    CString text;

    // The heavy font serves the year, the month and the weekday letters; the day numbers switch to
    // the normal one.
    CFont* oldFont = dc.SelectObject(&m_heavyFont);
    dc.SetTextColor(kHeading);
    text.Format("%.4d", m_model.Year());
    dc.TextOut(m_yearRect.left, m_yearRect.top, text);
    text.Format("%.2d", m_model.Month());
    dc.TextOut(m_monthRect.left, m_monthRect.top, text);

    // Set only after the year and month, which are placed by their left edge. From here x means
    // the middle of a cell: with cells 20 wide, column 2 is centred at GridX + 50.
    const UINT align = ::SetTextAlign(dc.m_hDC, TA_CENTER | TA_TOP);
    static const char* const kLetters[7] = {"S", "M", "T", "W", "T", "F", "S"};
    for (int i = 0; i < 7; ++i) {
        dc.SetTextColor(i == 0 ? kSunday : kWhite);
        dc.TextOut(m_model.GridX() + i * cw + cw / 2, m_model.GridY(), kLetters[i]);
    }

    dc.SelectObject(&m_normalFont);
    for (int d = 1; d <= m_model.DaysShown(); ++d) {
        int x = 0, y = 0;
        m_model.CellOrigin(d, &x, &y);
        // The model returns one colour for each day, so it also settles which wins when today is a
        // Sunday.
        switch (m_model.DayColour(d, today)) {
        case kDaySelected:
            dc.SetTextColor(kSelectedText);
            break;
        case kDayToday:
            dc.SetTextColor(kToday);
            break;
        case kDaySunday:
            dc.SetTextColor(kSunday);
            break;
        case kDayPlain:
            dc.SetTextColor(kWhite);
            break;
        }
        text.Format("%.2d", d);
        dc.TextOut(x + cw / 2, y, text);
    }
    ::SetTextAlign(dc.m_hDC, align);

    CPen markPen(PS_SOLID, 2, kMarkPen), selectedPen(PS_SOLID, 2, kSelectedPen);
    // A hollow brush keeps the ellipse from painting over the day number drawn before it.
    CGdiObject* oldBrush = dc.SelectStockObject(HOLLOW_BRUSH);
    CPen* oldPen = dc.SelectObject(&markPen);
    for (int d = 1; d <= m_model.DaysShown(); ++d) {
        // A day with state 0 gets no circle, not even when it is selected; selection otherwise
        // only changes the pen.
        if (!m_model.State(d))
            continue;
        dc.SelectObject(d == m_model.Day() ? &selectedPen : &markPen);
        const CalendarRect r = m_model.CircleRect(d);
        ::Ellipse(dc.m_hDC, r.left, r.top, r.right, r.bottom);
    }
    // The pens are destroyed at the end of this function and must not be selected in the context
    // by then.
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldFont);
}

void CalendarWnd::Tell(const CalendarNotice& n)
{
    if (!n.send)
        return;
    ::SendMessageA(::GetParent(m_hWnd), WM_CALENDAR_SELECT, static_cast<WPARAM>(n.value), static_cast<LPARAM>(n.code));
}

void CalendarWnd::OnLButtonDown(UINT flags, CPoint p)
{
    bool repaint = false;
    // Repainting and telling are separate answers: a press may ask for either one without the
    // other.
    const CalendarNotice n = m_model.Press(p.x, p.y, &repaint);
    if (repaint)
        Invalidate();
    Tell(n);
    Default();
}

void CalendarWnd::OnPreviousYear()
{
    // The arrows invalidate whatever the model answers; Tell drops a notice that is not to be
    // sent. SendMessage returns only after the parent has handled it, so states the parent writes
    // meanwhile are in place for a later paint.
    const CalendarNotice n = m_model.PreviousYear();
    Invalidate();
    Tell(n);
}

void CalendarWnd::OnNextYear()
{
    const CalendarNotice n = m_model.NextYear();
    Invalidate();
    Tell(n);
}

void CalendarWnd::OnPreviousMonth()
{
    const CalendarNotice n = m_model.PreviousMonth();
    Invalidate();
    Tell(n);
}

void CalendarWnd::OnNextMonth()
{
    const CalendarNotice n = m_model.NextMonth();
    Invalidate();
    Tell(n);
}

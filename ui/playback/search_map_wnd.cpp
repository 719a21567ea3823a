/*
 * Draws a bar of cells from the steps its model plans and reports clicks to the parent. A mouse
 * press only goes into the model and invalidates the bar; the next OnPaint fetches the plan, draws
 * it and then acts on its repaint and notify fields. The parent therefore hears of a click from
 * the paint handler, not from the mouse handler.
 */
#include "search_map_wnd.h"

namespace {

const COLORREF kBlue = RGB(0, 0, 255), kRed = RGB(255, 0, 0), kYellow = RGB(255, 255, 0), kBackground = RGB(88, 88, 88);

}  // namespace

BEGIN_MESSAGE_MAP(SearchMapWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

SearchMapWnd::SearchMapWnd() : m_pen(PS_SOLID, 5, kYellow) {}

BOOL SearchMapWnd::Create(const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(nullptr, "SearchMapWnd", WS_CHILD | WS_VISIBLE, rect, parent, id);
}

BOOL SearchMapWnd::PreCreateWindow(CREATESTRUCTA& cs)
{
    // Static, so all bars share one brush; it is not deleted because the registered window class
    // goes on using it.
    static HBRUSH background = ::CreateSolidBrush(kBackground);
    cs.lpszName = "SearchMapWnd";
    cs.style &= ~WS_BORDER;
    cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
    cs.lpszClass =
        AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW), background);
    return cs.lpszClass != nullptr;
}

void SearchMapWnd::SetSelected(int index)
{
    // The window check lets the owner set a selection before the bar is created.
    if (m_model.SetSelected(index) && m_hWnd)
        Invalidate(TRUE);
}

void SearchMapWnd::OnLButtonDown(UINT flags, CPoint p)
{
    m_model.Press(p.x, p.y);
    Invalidate(TRUE);
    Default();
}

void SearchMapWnd::OnPaint()
{
    // Declared outside the block so that it outlives the CPaintDC, whose destructor ends the
    // paint.
    MapPaint plan;
    {
        CPaintDC dc(this);
        CRect c;
        GetClientRect(&c);
        plan = m_model.Paint(c.Width(), c.Height());
        for (const MapPaintStep& s : plan.steps) {
            if (s.kind == MapPaintStep::kFill) {
                dc.FillSolidRect(s.left, s.top, s.right - s.left, s.bottom - s.top,
                                 s.colour == kMapBlue ? kBlue : kRed);
                continue;
            }
            // The inside takes the DC's current brush; the fill that follows
            // covers it.
            CPen* old = dc.SelectObject(&m_pen);
            dc.Rectangle(s.left, s.top, s.right, s.bottom);
            dc.SelectObject(old);
        }
    }
    // The parent hears of the click once the paint is over: its handler may
    // show a message box or move the other bars.
    if (plan.repaint)
        Invalidate(TRUE);
    // Cell 0 is a valid selection, so only a negative value means there is nothing to report.
    if (plan.notify >= 0)
        ::SendMessageA(::GetParent(m_hWnd), WM_TIMEMAP_SELECT, reinterpret_cast<WPARAM>(m_hWnd),
                       static_cast<LPARAM>(plan.notify));
}

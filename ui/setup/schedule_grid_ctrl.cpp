/*
 * Connects a list control to the grid model: it turns mouse points into cells, passes them to the
 * model and carries out the step that comes back. Apply is where a step takes effect, first as
 * messages to the parent and then as a repaint. Colours live in the model alone, and drawing reads
 * them from there, so a cell changed in the model stays stale on screen until it is invalidated.
 */
#include "schedule_grid_ctrl.h"

BEGIN_MESSAGE_MAP(ScheduleGridCtrl, CListCtrl)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
    ON_NOTIFY_REFLECT(LVN_BEGINDRAG, OnBeginDrag)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
END_MESSAGE_MAP()

void ScheduleGridCtrl::InsertColumns(int dayColumns, const char* const* titles)
{
    CRect c;
    GetClientRect(&c);
    // The label column takes an equal share: 900 pixels with 8 titles gives nine columns of 100. A
    // remainder of the division stays unused at the right.
    const int width = c.Width() / (dayColumns + 1);
    InsertColumn(0, "", LVCFMT_CENTER, width);
    for (int i = 0; i < dayColumns; ++i)
        InsertColumn(i + 1, titles[i], LVCFMT_CENTER, width);
    if (HWND header = GetHeaderCtrl())
        ::EnableWindow(header, FALSE);
}

void ScheduleGridCtrl::InsertRows(int count, const char* const* labels)
{
    m_labels.clear();
    for (int r = 0; r < count; ++r) {
        // The labels are kept because DrawSubItem paints column 0 itself.
        m_labels.emplace_back(labels[r]);
        InsertItem(r, labels[r]);
        // New day cells take the current paint colour, so the parent can already receive change
        // messages while rows are being inserted.
        for (int c = 1; c <= kGridDayColumns; ++c)
            SetCell(r, c);
    }
    CRect last, win, client;
    if (count > 0 && GetItemRect(count - 1, &last, LVIR_BOUNDS)) {
        GetWindowRect(&win);
        GetClientRect(&client);
        // The height of the borders, needed because SetWindowPos takes the outer size: a window of
        // 604 with a client height of 600 adds 4 to the last row's bottom.
        const int frame = win.Height() - client.Height();
        SetWindowPos(nullptr, 0, 0, win.Width(), last.bottom + frame, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void ScheduleGridCtrl::SetCell(int row, int column)
{
    GridStep step;
    if (m_model.SetCell(row, column))
        step.changed.push_back(GridCell{row, column});
    // The cell is repainted even if its colour did not change; only the message to the parent
    // depends on a change.
    step.repaint = GridSpan{row, column, row, column};
    Apply(step);
}

void ScheduleGridCtrl::ShowSchedule(const uint8_t schedule[kGridDayColumns][kGridRows])
{
    m_model.ShowSchedule(schedule);
    Invalidate(FALSE);
}

CRect ScheduleGridCtrl::CellRect(int row, int column) const
{
    CRect r;
    // An empty rectangle stands for a cell that can't be located; DrawSubItem then draws nothing.
    if (!GetSubItemRect(row, column, LVIR_BOUNDS, r))
        r.SetRectEmpty();
    return r;
}

// A point outside the items or on the label column gives a default GridCell, the same value the
// model stores when it has no anchor.
GridCell ScheduleGridCtrl::CellAt(CPoint p) const
{
    LVHITTESTINFO hit{};
    hit.pt = p;
    GridCell cell;
    if (SubItemHitTest(&hit) >= 0 && hit.iSubItem >= 1) {
        cell.row = hit.iItem;
        cell.column = hit.iSubItem;
    }
    return cell;
}

void ScheduleGridCtrl::Apply(const GridStep& step)
{
    // SendMessage returns only after the parent has handled the change, and that handler may
    // destroy this window. The handle is therefore kept in a local and tested before the members
    // are used again.
    HWND self = m_hWnd;
    HWND parent = ::GetParent(self);
    for (const GridCell& c : step.changed)
        ::SendMessageA(parent, WM_GRID_CELL_CHANGED, static_cast<WPARAM>(c.row), static_cast<LPARAM>(c.column));
    if (!::IsWindow(self) || step.repaint.Empty())
        return;
    // Two opposite corner cells are enough, since their union covers the whole rectangle between
    // them.
    CRect a = CellRect(step.repaint.top, step.repaint.left), b = CellRect(step.repaint.bottom, step.repaint.right);
    CRect both;
    both.UnionRect(a, b);
    InvalidateRect(&both, FALSE);
}

// Mouse input never reaches the list's own handling: its selection and
// drag detection would swallow the moves of a paint stroke.
void ScheduleGridCtrl::OnLButtonDown(UINT, CPoint p)
{
    SetFocus();
    Apply(m_model.Press(CellAt(p)));
}

void ScheduleGridCtrl::OnLButtonUp(UINT flags, CPoint p) { Apply(m_model.Release(CellAt(p), (flags & MK_SHIFT) != 0)); }

void ScheduleGridCtrl::OnMouseMove(UINT flags, CPoint p)
{
    const GridStep step = m_model.Move(CellAt(p), (flags & MK_SHIFT) != 0);
    Apply(step);
    // Windows drops a leave request once WM_MOUSELEAVE has been sent, so it is renewed on each
    // move that asks for it. The window is tested again because Apply may have ended it.
    if (step.trackLeave && ::IsWindow(m_hWnd)) {
        TRACKMOUSEEVENT t{};
        t.cbSize = sizeof t;
        t.dwFlags = TME_LEAVE;
        t.hwndTrack = m_hWnd;
        ::TrackMouseEvent(&t);
    }
}

LRESULT ScheduleGridCtrl::OnMouseLeave(WPARAM, LPARAM)
{
    m_model.Leave();
    return 0;
}

void ScheduleGridCtrl::DrawSubItem(CDC* dc, int row, int column)
{
    CRect r = CellRect(row, column);
    if (r.IsRectEmpty())
        return;
    if (column == 0) {
        // The label font is copied from the control's font at the first label drawn and then
        // reused, so a font set later does not reach the labels.
        if (!m_labelFont.m_hObject) {
            LOGFONTA lf{};
            ::GetObjectA(reinterpret_cast<HGDIOBJ>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0)), sizeof lf, &lf);
            m_labelFont.CreateFontIndirect(&lf);
        }
        dc->FillSolidRect(&r, ::GetSysColor(COLOR_WINDOW));
        CFont* old = dc->SelectObject(&m_labelFont);
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
        if (row >= 0 && row < static_cast<int>(m_labels.size()))
            dc->DrawText(m_labels[row], &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (old)
            dc->SelectObject(old);
        return;
    }
    // The grid lines stay visible: the fill leaves the cell's right and
    // bottom edge to them.
    CRect fill(r.left, r.top, r.right - 1, r.bottom - 1);
    dc->FillSolidRect(&fill, FillColourOf(m_model.Cell(row, column), row));
}

void ScheduleGridCtrl::OnCustomDraw(NMHDR* h, LRESULT* result)
{
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
    // Each reply asks for the next stage: the list asks for items, an item asks for its cells.
    // Leaving out either reply would mean DrawSubItem is never called. CDRF_SKIPDEFAULT then keeps
    // the list from drawing over the cell.
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        *result = CDRF_NOTIFYITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT:
        *result = CDRF_NOTIFYSUBITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        DrawSubItem(CDC::FromHandle(cd->nmcd.hdc), static_cast<int>(cd->nmcd.dwItemSpec), cd->iSubItem);
        *result = CDRF_SKIPDEFAULT;
        return;
    default:
        *result = CDRF_DODEFAULT;
        return;
    }
}

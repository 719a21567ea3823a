// SearchMapWnd: the small bar of time cells from which the search panel
// builds its hour, minute and second maps. Each cell shows which kinds of
// recording lie in its span (motion blue, continuous red, both split); a
// click on a cell with recordings selects it and tells the parent with
// WM_TIMEMAP_SELECT. The bar knows nothing of time or recordings; its cells,
// geometry and the click rules are TimeMapModel's. User-interface thread
// only.
#pragma once

#include "classlib/classlib.h"
#include "time_map_model.h"

enum : UINT {
    // Sent (not posted) to the parent once a click has selected a cell:
    // wParam the sending bar's HWND, lParam the cell 0..N-1.
    WM_TIMEMAP_SELECT = 0x5FE,
};

class SearchMapWnd : public CWnd {
public:
    SearchMapWnd();

    // A visible child named "SearchMapWnd"; the owner places it afterwards.
    BOOL Create(const RECT& rect, CWnd* parent, UINT id = 0);

    // N cells, flags and values 0; the selection is kept.
    void SetCellCount(int n) { m_model.SetCellCount(n); }
    int GetCellCount() const { return m_model.CellCount(); }
    // No repaint: the owner invalidates the bar once it is filled.
    void SetCellFlag(int index, BYTE flag) { m_model.SetCellFlag(index, flag); }
    BYTE GetCellFlag(int index) const { return m_model.CellFlag(index); }
    // -2 outside 0..N-1.
    int GetCellValue(int index) const { return m_model.GetCellValue(index); }
    void SetCellValue(int index, int value) { m_model.SetCellValue(index, value); }
    // Moves the selection without a notification and repaints; an index out
    // of range or equal to the selection is ignored.
    void SetSelected(int index);
    int GetSelected() const { return m_model.Selected(); }  // -1 none
    // The owner's logic may work on the model directly; it repaints after.
    TimeMapModel& Model() { return m_model; }

protected:
    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT flags, CPoint p);
    DECLARE_MESSAGE_MAP()

private:
    TimeMapModel m_model;
    CPen m_pen;
};

// ScheduleGridCtrl: the schedule page's painted grid, a report list of 24
// hour rows and nine columns (the row labels, Sunday to Saturday, the
// holidays) whose day cells are filled with their colours by custom
// drawing and painted with the mouse by the rules of ScheduleGridModel.
// Each time a day cell takes a new colour the grid tells its parent,
// synchronously, with WM_GRID_CELL_CHANGED. User-interface thread only.
#pragma once

#include "classlib/classlib.h"
#include "schedule_grid_model.h"

enum : UINT {
    // Sent to the parent: wParam the row 0..23, lParam the day column 1..8.
    WM_GRID_CELL_CHANGED = 0x5F4,
};

class ScheduleGridCtrl : public CListCtrl {
public:
    ScheduleGridModel& Model() { return m_model; }
    void SetPaintColour(COLORREF c) { m_model.SetPaintColour(c); }
    COLORREF GetPaintColour() const { return m_model.PaintColour(); }

    // Column 0 without a title, then one centred column per title, each a
    // ninth of the client width; the header can be neither clicked nor
    // resized.
    void InsertColumns(int dayColumns, const char* const* titles);
    // The rows with their labels; the control is then made as tall as its
    // rows, so that no unpainted area is left below them.
    void InsertRows(int count, const char* const* labels);
    // One cell to the paint colour (told to the parent when it changed).
    void SetCell(int row, int column);
    COLORREF GetCell(int row, int column) const { return m_model.Cell(row, column); }
    // A camera's schedule shown (nothing is told: showing is no change).
    void ShowSchedule(const uint8_t schedule[kGridDayColumns][kGridRows]);
    // The screen rectangle of a cell (column 0 the label), for tests and
    // benchmarks.
    CRect CellRect(int row, int column) const;

protected:
    afx_msg void OnCustomDraw(NMHDR* h, LRESULT* result);
    afx_msg void OnBeginDrag(NMHDR*, LRESULT* result) { *result = 0; }
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnLButtonDown(UINT flags, CPoint p);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint p) { OnLButtonDown(flags, p); }
    afx_msg void OnLButtonUp(UINT flags, CPoint p);
    afx_msg void OnMouseMove(UINT flags, CPoint p);
    afx_msg LRESULT OnMouseLeave(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    GridCell CellAt(CPoint p) const;
    // Tells the parent of each changed cell and repaints the span.
    void Apply(const GridStep& step);
    void DrawSubItem(CDC* dc, int row, int column);

    ScheduleGridModel m_model;
    std::vector<CString> m_labels;
    CFont m_labelFont;
};

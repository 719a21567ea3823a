// CalendarWnd: the skinned month calendar that the search panel (style 0),
// the logs view (style 2) and the holiday dialog (style 3) embed. It shows
// one month of 1971..2037 under four arrow buttons, circles the days its
// owner marks and its selected day, and tells the parent of clicks and
// month changes with WM_CALENDAR_SELECT. The arithmetic and the click rules
// are CalendarModel's. User-interface thread only.
#pragma once

#include "classlib/classlib.h"
#include "mainwindow/skin/skin_controls.h"
#include "mainwindow/skin/skin_info.h"
#include "calendar_model.h"

enum : UINT {
    // Sent (not posted) to the parent: wParam the day, month or year,
    // lParam a CalendarNoticeCode.
    WM_CALENDAR_SELECT = 0x5F6,
};

// The arrow buttons.
enum : UINT {
    IDC_CALENDAR_NEXT_YEAR = 1179,
    IDC_CALENDAR_PREV_YEAR = 1180,
    IDC_CALENDAR_NEXT_MONTH = 1181,
    IDC_CALENDAR_PREV_MONTH = 1182,
};

class CalendarWnd : public CWnd {
public:
    CalendarWnd();  // today's date shown and selected, style 0

    // Before Create: the look, and the skin section "Calendar<style>".
    void SetStyle(int style);
    int GetStyle() const { return m_model.Style(); }
    // A visible child named "CalendarWnd"; false when the window could not
    // be made (no skin object is read then).
    BOOL Create(const RECT& rect, CWnd* parent, UINT id = 0);

    // What the owner reads and writes; it invalidates the calendar after
    // writing.
    int GetDay() const { return m_model.Day(); }
    void SetDay(int day) { m_model.SetDay(day); }
    int GetMonth() const { return m_model.Month(); }
    int GetYear() const { return m_model.Year(); }
    // Ignored outside 1..12 and 1971..2037; clears the day states and
    // repaints.
    void ShowMonth(int year, int month);
    BYTE GetDayState(int day) const { return m_model.State(day); }
    void SetDayState(int day, BYTE state) { m_model.SetState(day, state); }
    // The owner's logic may work on the model directly; it repaints after.
    CalendarModel& Model() { return m_model; }

    static CalendarDate Today();

protected:
    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnLButtonDown(UINT flags, CPoint p);
    afx_msg void OnPreviousYear();
    afx_msg void OnNextYear();
    afx_msg void OnPreviousMonth();
    afx_msg void OnNextMonth();
    DECLARE_MESSAGE_MAP()

private:
    // Tells the parent, after the calendar has been invalidated (the parent
    // may write the states again).
    void Tell(const CalendarNotice& n);

    CalendarModel m_model;
    SkinBitmap m_background;
    CRect m_yearRect, m_monthRect;
    CFont m_normalFont, m_heavyFont;
    SkinButton m_buttons[4];
};

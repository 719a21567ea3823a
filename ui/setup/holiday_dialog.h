// CDlgHoliday: the holiday dialog (template 168) that the schedule page
// opens modally with a copy of the working copy's holidays. The user marks
// days in a month calendar (style 3) and moves them into the list with
// ">>", adds a whole month or year, or removes an item with "<<"; OK turns
// the list's texts back into holiday entries. The framed look is
// SkinFramedDialog's. User-interface thread only.
#pragma once

#include "classlib/classlib.h"
#include "holiday_list.h"
#include "mainwindow/skin/skin_controls.h"
#include "mainwindow/skin/skin_dialogs.h"
#include "setup_page_host.h"
#include "ui/playback/calendar_wnd.h"

#include <vector>

enum : UINT {
    IDD_HOLIDAY = 168,
    IDC_HOLIDAY_LIST = 1254,
    IDC_HOLIDAY_ADD = 1249,     // ">>"
    IDC_HOLIDAY_REMOVE = 1250,  // "<<"
    IDC_HOLIDAY_MONTHLY = 1256,
    IDC_HOLIDAY_YEARLY = 1257,
};

class CDlgHoliday : public SkinFramedDialog {
public:
    explicit CDlgHoliday(SetupPageHost* host) : SkinFramedDialog(IDD_HOLIDAY), m_host(host) {}

    // Filled by the caller before DoModal; the edited list after IDOK.
    std::vector<HolidayEntry> m_holidays;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg LRESULT OnCalendarSelect(WPARAM, LPARAM code);
    afx_msg void OnAdd();
    afx_msg void OnRemove();
    afx_msg void OnMonthly();
    afx_msg void OnYearly();
    DECLARE_MESSAGE_MAP()

private:
    // The list box shows m_list again.
    void ShowList();
    // The calendar's marks from the list, for the month it shows.
    void MarkDays();

    SetupPageHost* m_host;
    holiday_list::List m_list;
    CalendarWnd m_calendar;
    TextButton m_yearly, m_monthly, m_ok, m_cancel, m_remove, m_add;
    CListBox m_listBox;
};

/*
 * Lets the user edit holidays as a list of texts, converted from entries when the dialog opens and
 * back to entries on OK. The buttons change m_list through the holiday_list functions and then
 * refill the list box from it, so m_list is the master and the box only shows it. The calendar
 * supplies the year, month and marked days that the add buttons use.
 */
#include "holiday_dialog.h"

namespace hl = holiday_list;

BEGIN_MESSAGE_MAP(CDlgHoliday, SkinFramedDialog)
    ON_MESSAGE(WM_CALENDAR_SELECT, OnCalendarSelect)
    ON_BN_CLICKED(IDC_HOLIDAY_ADD, OnAdd)
    ON_BN_CLICKED(IDC_HOLIDAY_REMOVE, OnRemove)
    ON_BN_CLICKED(IDC_HOLIDAY_MONTHLY, OnMonthly)
    ON_BN_CLICKED(IDC_HOLIDAY_YEARLY, OnYearly)
END_MESSAGE_MAP()

BOOL CDlgHoliday::OnInitDialog()
{
    // The template's buttons first: the close button made below has the
    // Cancel button's id too, and the search for it must find the
    // template's.
    m_yearly.SubclassDlgItem(IDC_HOLIDAY_YEARLY, this);
    m_monthly.SubclassDlgItem(IDC_HOLIDAY_MONTHLY, this);
    m_ok.SubclassDlgItem(IDOK, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    m_remove.SubclassDlgItem(IDC_HOLIDAY_REMOVE, this);
    m_add.SubclassDlgItem(IDC_HOLIDAY_ADD, this);
    m_listBox.SubclassDlgItem(IDC_HOLIDAY_LIST, this);
    SkinFramedDialog::OnInitDialog();

    CRect where;
    if (SkinInfo* skin = GetSkinHost()->Skin())
        where = skin->GetObjectRect("LogsView", 1);
    // The style is set before the window is created, so the calendar never appears in another
    // style.
    m_calendar.SetStyle(kCalendarHoliday);
    m_calendar.Create(where, this, 0);

    SetWindowText(m_host->GetLangString("Holiday", "Title", "Holiday Setting").c_str());
    m_yearly.SetWindowText(m_host->GetLangString("Holiday", "Yearly", "Yearly").c_str());
    m_monthly.SetWindowText(m_host->GetLangString("Holiday", "Monthly", "Monthly").c_str());
    m_ok.SetWindowText(m_host->GetLangString("Holiday", "OK", "OK").c_str());
    m_cancel.SetWindowText(m_host->GetLangString("Holiday", "Cancel", "Cancel").c_str());

    // Comes last because filling the box needs its subclassed control, and marking needs the
    // calendar's year and month.
    m_list = hl::FromEntries(m_holidays);
    ShowList();
    MarkDays();
    return TRUE;
}

// OnRemove takes a position in the box as an index into m_list. The box is therefore rebuilt whole
// and in list order, which holds only for a list box without the sort style.
void CDlgHoliday::ShowList()
{
    m_listBox.ResetContent();
    for (const std::string& item : m_list)
        m_listBox.AddString(item.c_str());
}

// All 31 days are set, whatever the month's length, so marks left from the month shown before are
// cleared.
void CDlgHoliday::MarkDays()
{
    uint8_t marks[31];
    hl::DayMarks(m_list, m_calendar.GetYear(), m_calendar.GetMonth(), marks);
    for (int d = 1; d <= 31; ++d)
        m_calendar.SetDayState(d, marks[d - 1]);
    if (m_calendar.m_hWnd)
        m_calendar.Invalidate();
}

// A click on a day has marked or unmarked it in the calendar itself; a new
// month or year shows its listed days.
LRESULT CDlgHoliday::OnCalendarSelect(WPARAM, LPARAM code)
{
    // Marks not yet moved into the list are lost here, as the marks are rebuilt from m_list alone.
    if (code == kCalendarMonthChanged || code == kCalendarYearChanged)
        MarkDays();
    return 0;
}

void CDlgHoliday::OnAdd()
{
    uint8_t marks[31];
    for (int d = 1; d <= 31; ++d)
        marks[d - 1] = m_calendar.GetDayState(d) ? 1 : 0;
    if (hl::AddMarkedDays(&m_list, m_calendar.GetYear(), m_calendar.GetMonth(), marks) > 0)
        ShowList();
}

void CDlgHoliday::OnRemove()
{
    // LB_ERR means that no item is selected.
    const int selected = m_listBox.GetCurSel();
    if (selected == LB_ERR)
        return;
    hl::RemoveAt(&m_list, selected);
    ShowList();
}

void CDlgHoliday::OnMonthly()
{
    hl::AddMonth(&m_list, m_calendar.GetYear(), m_calendar.GetMonth());
    ShowList();
}

void CDlgHoliday::OnYearly()
{
    hl::AddYear(&m_list, m_calendar.GetYear());
    ShowList();
}

// The result is written only here, so cancelling leaves m_holidays as the caller filled it.
void CDlgHoliday::OnOK()
{
    m_holidays = hl::ToEntries(m_list);
    EndDialog(IDOK);
}

/*
 * Runs the logs dialog as a layer over the model: a marked day, an arrow button or a typed number
 * becomes a model call that refills the list, and ShowState then copies the model's flags and page
 * numbers back into the controls. Calendar marks come straight from the event log, which also
 * supplies the sort keys and the exported entries, so the list's cells are never read back. A
 * ListFill lives around each fill to hold off repainting. OnInitDialog attaches the controls
 * before ShowState first uses them.
 */
#include "logs_view_dlg.h"

#include "viewer_services/recording/record_store.h"

#include <ctime>
#include <vector>

namespace {

// The loading bar as the event log's progress while a day is read. It
// ends only by its close button: its own steps would cut a long day short.
class LoadingBarProgress : public LogLoadProgress {
public:
    explicit LoadingBarProgress(CWnd* parent)
    {
        m_bar.SetText(SkinText("Logview", "Loadingfile", "Reading Log file."));
        m_bar.SetTiming(250, 1 << 30);
        if (m_bar.Create(IDD_SKIN_LOADINGBAR, parent)) {
            m_bar.CenterWindow(parent);
            m_bar.ShowWindow(SW_SHOW);
            m_bar.UpdateWindow();
        }
    }
    ~LoadingBarProgress() override
    {
        if (m_bar.m_hWnd)
            m_bar.DestroyWindow();
    }
    // The bar's own answer is inverted for the event log. If the bar window could not be created,
    // the answer is a constant true and nothing is pumped.
    bool PumpMessages() override { return !m_bar.m_hWnd || !m_bar.PumpMessages(); }

private:
    CDlgLoadingBar m_bar;
};

// The list while a page goes into it: without repainting after every row
// (which makes a page of 1000 rows take seconds), shown once at the end.
class ListFill : public ListViewRowSink {
public:
    explicit ListFill(CListCtrl& list) : ListViewRowSink(list.m_hWnd), m_list(list) { m_list.SetRedraw(FALSE); }
    ~ListFill() override
    {
        // Turning redraw back on does not repaint what changed meanwhile, so the whole list is
        // invalidated as well.
        m_list.SetRedraw(TRUE);
        m_list.Invalidate();
    }

private:
    CListCtrl& m_list;
};

// a and b are the item data of two rows, which LogPageSort takes as places in the page. sort is
// the address of the dialog's m_sort, which outlives the SortItems call.
int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM sort)
{
    return reinterpret_cast<const LogPageSort*>(sort)->Compare(a, b);
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgLogsView, SkinFramedDialog)
    ON_WM_CTLCOLOR()
    ON_MESSAGE(WM_CALENDAR_SELECT, OnCalendarSelect)
    ON_BN_CLICKED(IDC_LOGS_PREVIOUS, OnPrevious)
    ON_BN_CLICKED(IDC_LOGS_NEXT, OnNext)
    ON_EN_CHANGE(IDC_LOGS_PAGE, OnPageChanged)
    ON_BN_CLICKED(IDC_LOGS_EXPORT, OnExport)
    ON_NOTIFY(LVN_COLUMNCLICK, IDC_LOGS_LIST, OnColumnClick)
END_MESSAGE_MAP()

CDlgLogsView::CDlgLogsView(EventLog* log, LogsViewFrame* frame, CWnd* parent)
    : SkinFramedDialog(IDD_LOGS_VIEW), m_log(log), m_frame(frame), m_model(log)
{
    m_pParentWnd = parent;
    // Made once and kept as a member, because OnCtlColor hands this brush out again and again
    // while the dialog paints.
    m_lightBrush.CreateSolidBrush(RGB(207, 207, 207));
}

BOOL CDlgLogsView::OnInitDialog()
{
    SkinFramedDialog::OnInitDialog();
    CRect calendar;
    if (SkinInfo* skin = GetSkinHost()->Skin())
        calendar = skin->GetObjectRect("LogsView", 1);
    m_calendar.SetStyle(kCalendarLogs);
    m_calendar.Create(calendar, this);

    m_group.SubclassDlgItem(IDC_LOGS_GROUP, this);
    m_group.SetTitle(SkinText("Logview", "Logs", "Logs"));
    m_list.SubclassDlgItem(IDC_LOGS_LIST, this);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP |
                            LVS_EX_FULLROWSELECT);
    // Column c shows row text c of the event log, and OnColumnClick passes the clicked column's
    // index on as the text index, so this order must match the order of the row texts.
    static const struct {
        const char* key;
        const char* def;
        int width;
    } kColumns[kLogRowTexts] = {{"Logview_LIST_1", "Time", 100},
                                {"Logview_LIST_2", "Logs", 150},
                                {"Logview_LIST_3", "Camera Name", 120},
                                {"Logview_LIST_4", "IP", 100},
                                {"Logview_LIST_5", "Mac Address", 100}};
    for (int c = 0; c < kLogRowTexts; ++c)
        m_list.InsertColumn(c, SkinText("Logview", kColumns[c].key, kColumns[c].def), LVCFMT_LEFT, kColumns[c].width);

    SetWindowText(SkinText("Logview", "Title", "Logs View"));
    m_export.SubclassDlgItem(IDC_LOGS_EXPORT, this);
    m_export.SetWindowText(SkinText("Logview", "Export", "Export"));
    m_previous.SubclassDlgItem(IDC_LOGS_PREVIOUS, this);
    m_next.SubclassDlgItem(IDC_LOGS_NEXT, this);
    m_arrowFont.CreateFont(20, 0, 0, 0, FW_BOLD, 0, 0, 0, SYMBOL_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH, "Webdings");
    // A control keeps only the font's handle, so m_arrowFont has to live as long as the buttons
    // do.
    m_previous.SetFont(&m_arrowFont);
    m_next.SetFont(&m_arrowFont);
    m_previous.SetWindowText("3");  // Webdings: a left-pointing triangle
    m_next.SetWindowText("4");      // and a right-pointing one
    // Until this line m_page has no window, so OnPageChanged drops any change notice the edit
    // sends during set-up.
    m_page.SubclassDlgItem(IDC_LOGS_PAGE, this);
    m_pages.SubclassDlgItem(IDC_LOGS_PAGES, this);

    // Nothing is loaded until a marked day is chosen; the month shown is
    // the current one, no day selected.
    m_calendar.SetDay(0);
    MarkShownMonth();
    ShowState();
    return TRUE;
}

void CDlgLogsView::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_LOGS_PAGE, m_typedPage);
    // Only the range is checked here, not whether the page exists: a day of 3 pages accepts 0 to
    // 1000, a day of 1200 pages 0 to 1200.
    DDV_MinMaxInt(dx, m_typedPage, 0, m_model.TypedPageLimit());
}

HBRUSH CDlgLogsView::OnCtlColor(CDC* dc, CWnd* wnd, UINT type)
{
    // Read-only and disabled edits also ask for their colours as CTLCOLOR_STATIC, so they get the
    // light brush like the labels do. The list is left to the base class.
    if (type == CTLCOLOR_STATIC && wnd && wnd->m_hWnd != m_list.m_hWnd) {
        dc->SetBkMode(TRANSPARENT);
        return m_lightBrush;
    }
    return SkinFramedDialog::OnCtlColor(dc, wnd, type);
}

void CDlgLogsView::MarkShownMonth()
{
    // Bit d stands for day d and bit 0 is not used: marks of 0x1020 flag days 5 and 12. All 31
    // days are written, so marks left from the month shown before are cleared.
    const uint32_t marks = m_log->GetLogDays(m_calendar.GetYear(), m_calendar.GetMonth());
    for (int d = 1; d <= 31; ++d)
        m_calendar.SetDayState(d, (marks >> d) & 1 ? 1 : 0);
    m_calendar.Invalidate();
}

LRESULT CDlgLogsView::OnCalendarSelect(WPARAM wp, LPARAM lp)
{
    if (lp == kCalendarMarkedDay) {
        ChooseDay(static_cast<int>(wp));
    } else if (lp == kCalendarMonthChanged || lp == kCalendarYearChanged) {
        MarkShownMonth();
        if (m_calendar.GetDay() == 0) {
            // Counting down leaves the earliest marked day in first: with marks on 12 and 20 it
            // becomes 20, then 12. A month without marks gives day 1. This only selects the day in
            // the calendar; no entries are loaded here.
            int first = 1;
            for (int d = 31; d >= 1; --d)
                if (m_calendar.GetDayState(d))
                    first = d;
            m_calendar.SetDay(first);
            m_calendar.Invalidate();
        }
    }
    ShowState();
    return 0;
}

void CDlgLogsView::ChooseDay(int day)
{
    PackedDate d;
    d.year = static_cast<uint16_t>(m_calendar.GetYear());
    d.month = static_cast<uint8_t>(m_calendar.GetMonth());
    d.day = static_cast<uint8_t>(day);
    const uint32_t midnight = static_cast<uint32_t>(DayOfPackedDate(d));
    // The model makes the same test, but here it comes before the wait cursor, the loading bar and
    // the redraw lock, so choosing the loaded day again shows none of them.
    if (midnight == 0 || midnight == m_model.LoadedDay())
        return;
    CWaitCursor wait;
    // Locals are destroyed in reverse order: the list may repaint first, then the bar closes, and
    // the wait cursor goes last.
    LoadingBarProgress progress(this);
    ListFill sink(m_list);
    m_model.ChooseDay(midnight, &sink, &progress);
}

void CDlgLogsView::OnPrevious()
{
    ListFill sink(m_list);
    m_model.Previous(&sink);
    ShowState();
}

void CDlgLogsView::OnNext()
{
    ListFill sink(m_list);
    m_model.Next(&sink);
    ShowState();
}

// Runs for typing and for ShowState's own writes to the edit alike. Text that fails the range
// check leaves the model and the list as they were.
void CDlgLogsView::OnPageChanged()
{
    // Only the page edit is read: the page count beside it is no input.
    if (!m_page.m_hWnd || !UpdateData(TRUE))
        return;
    ListFill sink(m_list);
    m_model.GoToPage(m_typedPage, &sink);
    ShowState();
}

void CDlgLogsView::SetEditNumber(CEdit& edit, int value)
{
    CString text;
    text.Format("%d", value);
    // Writing the page edit raises EN_CHANGE, which leads through OnPageChanged back to ShowState.
    // By then the text equals the number, so this test ends the round trip.
    if (edit.m_hWnd && edit.GetWindowText() != text)
        edit.SetWindowText(text);
}

void CDlgLogsView::ShowState()
{
    // A button that goes off while it has the focus hands it to the list,
    // so that the keyboard keeps working in the dialog.
    const HWND focus = ::GetFocus();
    const bool focusGoesOff = (focus == m_previous.m_hWnd && !m_model.PreviousOn()) ||
        (focus == m_next.m_hWnd && !m_model.NextOn()) || (focus == m_export.m_hWnd && !m_model.ExportOn());
    // This has to come before the EnableWindow calls, while the button still holds the focus.
    if (focusGoesOff && m_list.m_hWnd)
        m_list.SetFocus();
    m_previous.EnableWindow(m_model.PreviousOn());
    m_next.EnableWindow(m_model.NextOn());
    m_export.EnableWindow(m_model.ExportOn());
    SetEditNumber(m_pages, m_model.Pages());
    // Replaces whatever was typed with the page the model reports as shown.
    SetEditNumber(m_page, m_model.CurrentPage());
}

void CDlgLogsView::OnColumnClick(NMHDR* nm, LRESULT* result)
{
    *result = 0;
    const int column = reinterpret_cast<NMLISTVIEW*>(nm)->iSubItem;
    // Keys are rebuilt at each click from the entries of the page now shown. The item data still
    // names the same entries after an earlier sort, so sorting by one column after another works.
    // A second click on the same column sorts ascending again.
    m_sort.Prepare(*m_log, column);
    m_list.SetRedraw(FALSE);
    m_list.SortItems(&CompareRows, reinterpret_cast<DWORD_PTR>(&m_sort));
    m_list.SetRedraw(TRUE);
    m_list.Invalidate();
}

void CDlgLogsView::OnExport()
{
    CFileDialog dialog(FALSE, "CSV", nullptr, OFN_CREATEPROMPT | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                       "CSV File(*.csv)|*.csv||", this);
    if (dialog.DoModal() != IDOK)
        return;
    const std::string done = ExportFile(dialog.GetPathName());
    if (!done.empty())
        Tell(done);
}

namespace {

std::string MessageOf(const CFileException& e)
{
    char text[512];
    e.GetErrorMessage(text, sizeof text);
    return text;
}

}  // namespace

// Writes the file; the success text when every line was written, else ""
// (each failure has been told).
std::string CDlgLogsView::ExportFile(const CString& path)
{
    CWaitCursor wait;
    // Binary mode keeps the line ends as LogsCsvText builds them; text mode would write each "\n"
    // as two bytes.
    CStdioFile file;
    CFileException openError;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &openError)) {
        Tell(MessageOf(openError));
        return std::string();
    }
    const time_t now = std::time(nullptr);
    struct tm today {};
    localtime_s(&today, &now);
    std::vector<std::string> captions;
    // Captions are read from the list, so the header line carries the same skin texts the user
    // sees.
    for (int c = 0; c < m_list.GetColumnCount(); ++c)
        captions.push_back(static_cast<const char*>(m_list.GetColumnHeading(c)));
    // The date is that of the export, not of the loaded day. struct tm counts years from 1900 and
    // months from 0, so 126 and 0 become 2026 and 1.
    const std::string head[2] = {LogsCsvText::TitleLine(SkinText("General", "ProductName", "Zarvo View").str(),
                                                        SkinText("Logview", "CVS_Logstitle", "Logs").str(),
                                                        today.tm_year + 1900, today.tm_mon + 1, today.tm_mday),
                                 LogsCsvText::HeaderLine(captions)};
    bool whole = true;
    // A failed title or header line is told and the next line still tried.
    for (const std::string& line : head) {
        try {
            file.WriteString(line.c_str());
        } catch (const CFileException& e) {
            Tell(MessageOf(e));
            whole = false;
        }
    }
    // The entries go in one write; a failure is told and ends the writing.
    try {
        // Covers every loaded entry in log order, whatever page is shown and however it is sorted.
        const std::string lines = LogsCsvText::EntryLines(*m_log);
        file.Write(lines.data(), static_cast<UINT>(lines.size()));
    } catch (const CFileException& e) {
        Tell(MessageOf(e));
        whole = false;
    }
    // Buffered bytes may reach the disk only now, so a failing close also withholds the success
    // text.
    try {
        file.Close();
    } catch (const CFileException& e) {
        Tell(MessageOf(e));
        whole = false;
    }
    return whole ? SkinText("Logview", "Msg_SaveCVSFile", "It has been saved successfully.").str() : std::string();
}

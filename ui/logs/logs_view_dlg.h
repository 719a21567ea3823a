// CDlgLogsView: the modal logs view. A month calendar (style 2) marks the
// days with log entries; choosing one loads that day of every camera from
// the event log and shows it in a five-column list, 1000 rows a page, with
// previous and next buttons and an editable page number; a column header
// sorts the page shown; Export writes the whole day as a CSV file. The
// state and the file's bytes are LogsViewModel's; the entries stay in the
// event log after the dialog closes.
//
// The main frame creates it with its event log and itself as the frame,
// calls DoModal and takes no result. User-interface thread only.
#pragma once

#include "classlib/classlib.h"
#include "mainwindow/skin/skin_controls.h"
#include "mainwindow/skin/skin_dialogs.h"
#include "ui/playback/calendar_wnd.h"
#include "logs_view_model.h"

#include <string>

enum : UINT {
    IDD_LOGS_VIEW = 161,
    IDC_LOGS_GROUP = 1175,
    IDC_LOGS_CAMERAS = 1176,
    IDC_LOGS_ITEMS = 1177,
    IDC_LOGS_LIST = 1178,
    IDC_LOGS_EXPORT = 1255,
    IDC_LOGS_PREVIOUS = 1297,
    IDC_LOGS_NEXT = 1298,
    IDC_LOGS_PAGES = 1300,
    IDC_LOGS_PAGE = 1301,
    IDC_LOGS_SLASH = 1302,
};

// The main frame as the logs view uses it.
class LogsViewFrame {
public:
    virtual ~LogsViewFrame() = default;
    // A modal box with OK only and no time-out; returns once it is closed.
    virtual void ShowMessageBox(const std::string& text) = 0;
};

class CDlgLogsView : public SkinFramedDialog {
public:
    CDlgLogsView(EventLog* log, LogsViewFrame* frame, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
    afx_msg LRESULT OnCalendarSelect(WPARAM wp, LPARAM lp);
    afx_msg void OnPrevious();
    afx_msg void OnNext();
    afx_msg void OnPageChanged();
    afx_msg void OnExport();
    afx_msg void OnColumnClick(NMHDR* nm, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void MarkShownMonth();
    void ChooseDay(int day);
    // Buttons by the model; the two numbers into their edits, each only
    // when its text differs (setting a text notifies EN_CHANGE).
    void ShowState();
    void SetEditNumber(CEdit& edit, int value);
    std::string ExportFile(const CString& path);
    void Tell(const std::string& text) { m_frame->ShowMessageBox(text); }

    EventLog* m_log;
    LogsViewFrame* m_frame;
    LogsViewModel m_model;
    LogPageSort m_sort;
    CalendarWnd m_calendar;
    SkinGroupPanel m_group;
    CListCtrl m_list;
    TextButton m_previous, m_next, m_export;
    CEdit m_page, m_pages;
    CFont m_arrowFont;
    CBrush m_lightBrush;
    int m_typedPage = 1;
};

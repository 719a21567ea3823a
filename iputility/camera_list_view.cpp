#include "camera_list_view.h"

#include <shellapi.h>
#include <stdio.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "assign_dialog.h"
#include "mainwindow/frame/utf8_ansi.h"
#include "media_engine/syslayer/syslayer.h"
#include "net_probes.h"
#include "utility_frame.h"
#include "utility_ids.h"

namespace {

// The browse thread's way to the window: where it posts, and the search
// its answers belong to (a refresh starts a new one; answers of the old
// search still queued are dropped, since their records are freed).
std::atomic<HWND> g_target{nullptr};
std::atomic<uint32_t> g_generation{0};

enum Column { kColNew, kColName, kColIp, kColSerial, kColDhcp, kColFirmware };

// The address test's thread: in, the address; out, what the probes met.
struct TestJob {
  HWND view;
  char ip[50];
  int flushed;
  bool libraryLoaded;
  int answer;
};

DWORD WINAPI TestIpThread(void* param) {
  auto* job = static_cast<TestJob*>(param);
  FlushReport report;
  job->flushed = FlushArpEntry(job->ip, &report);
  job->libraryLoaded = report.libraryLoaded;
  job->answer = job->flushed ? TestAddress(job->ip) : 0;
  if (!::PostMessageA(job->view, WM_TEST_RESULT, 0, reinterpret_cast<LPARAM>(job))) delete job;  // the window has gone
  return 0;
}

// The sort column's texts by row identity, taken before the sort: the
// list control must not be asked while it sorts.
struct SortContext {
  std::unordered_map<LPARAM, std::string> texts;
  bool ascending;
};

int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM context) {
  auto* c = reinterpret_cast<SortContext*>(context);
  return CompareRowTexts(c->texts[a].c_str(), c->texts[b].c_str(), c->ascending);
}

// The home page in "iexplore", else in the system's handler of the URL.
// The URL is built from an address the browser formatted from four bytes
// and a port number, never from a camera's text.
void OpenHomePage(HWND owner, const char* url) {
  HINSTANCE r = ::ShellExecuteA(owner, "open", "iexplore", url, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(r) <= 32) ::ShellExecuteA(owner, "open", url, nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

IMPLEMENT_DYNCREATE(CZarvoIPUtilityView, CListView)

BEGIN_MESSAGE_MAP(CZarvoIPUtilityView, CListView)
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_RBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, OnColumnClick)
ON_COMMAND(ID_VIEW_REFRESH, OnRefresh)
ON_COMMAND(ID_TOOLS_ASSIGN_SELECTED, OnAssignSelected)
ON_COMMAND(ID_TOOLS_ASSIGN_SERIAL, OnAssignBySerial)
ON_COMMAND(ID_VIEW_HOMEPAGE, OnHomePage)
ON_COMMAND(ID_TOOLS_TEST_IP, OnTestIp)
ON_MESSAGE(WM_DEVICE_ANSWER, OnDeviceAnswer)
ON_MESSAGE(WM_TEST_RESULT, OnTestResult)
END_MESSAGE_MAP()

CZarvoIPUtilityView::CZarvoIPUtilityView() : m_browser(CreateBrowser(&CZarvoIPUtilityView::OnDeviceFound)) {}

CZarvoIPUtilityView::~CZarvoIPUtilityView() { FreeBrowser(m_browser); }

BOOL CZarvoIPUtilityView::PreCreateWindow(CREATESTRUCTA& cs) {
  cs.style |= LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
  return CListView::PreCreateWindow(cs);
}

void CZarvoIPUtilityView::OnInitialUpdate() {
  CListView::OnInitialUpdate();
  CListCtrl& list = GetListCtrl();
  list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  list.InsertColumn(kColNew, "New", LVCFMT_LEFT, 40);
  list.InsertColumn(kColName, "Name", LVCFMT_LEFT, 250);
  list.InsertColumn(kColIp, "IP Address", LVCFMT_LEFT, 150);
  list.InsertColumn(kColSerial, "Serial Number", LVCFMT_LEFT, 150);
  list.InsertColumn(kColDhcp, "DHCP", LVCFMT_LEFT, 50);
  list.InsertColumn(kColFirmware, "F/W Version", LVCFMT_LEFT, 100);
  g_target.store(m_hWnd);
  StartBrowser(m_browser);
  SetTimer(m_timerId, kNewMarkTimerMs);
}

void CZarvoIPUtilityView::OnDeviceFound(DeviceRecord* record, int matched) {
  HWND target = g_target.load();
  if (!target || !record) return;
  AnswerAction action = AssignmentWorker::Run().TakeAnswer(record->macText, matched != 0, record->addressOnly != 0);
  if (action == AnswerAction::kNone) return;
  auto* copy = new (std::nothrow) DeviceAnswer;
  if (!copy) return;
  CopyDeviceAnswer(*record, g_generation.load(), action, copy);
  if (!::PostMessageA(target, WM_DEVICE_ANSWER, 0, reinterpret_cast<LPARAM>(copy))) delete copy;
}

LRESULT CZarvoIPUtilityView::OnDeviceAnswer(WPARAM, LPARAM lp) {
  // Every answer already queued is taken in one go and drawn once: a list
  // control draws each change of a visible row at once, which makes a
  // burst of answers (a refresh among many cameras) slow to show. A
  // single answer is drawn as it changes its row, which is quicker than
  // drawing the whole list.
  std::vector<std::unique_ptr<DeviceAnswer>> answers;
  answers.emplace_back(reinterpret_cast<DeviceAnswer*>(lp));
  MSG msg;
  while (::PeekMessageA(&msg, m_hWnd, WM_DEVICE_ANSWER, WM_DEVICE_ANSWER, PM_REMOVE))
    answers.emplace_back(reinterpret_cast<DeviceAnswer*>(msg.lParam));
  std::vector<const char*> messages;
  bool batch = answers.size() > 1;
  if (batch) SetRedraw(FALSE);
  for (const auto& answer : answers) {
    if (answer->generation != g_generation.load()) continue;  // an answer of a search since restarted
    switch (answer->action) {
      case AnswerAction::kUpdateRow:
        SetDeviceRow(*answer);
        break;
      case AnswerAction::kCompleteAndUpdateRow:
        SetDeviceRow(*answer);
        messages.push_back("Assign complete.");
        break;
      case AnswerAction::kAuthenticationFailed:
        messages.push_back("Authentication failed.");
        break;
      case AnswerAction::kNone:
        break;
    }
  }
  if (batch) {
    SetRedraw(TRUE);
    Invalidate();
  }
  for (const char* text : messages) Message(text);
  return 0;
}

void CZarvoIPUtilityView::SetDeviceRow(const DeviceAnswer& a) {
  CListCtrl& list = GetListCtrl();
  LVFINDINFOA find{};
  find.flags = LVFI_PARAM;
  find.lParam = reinterpret_cast<LPARAM>(a.record);
  int row = list.FindItem(&find);
  if (row < 0) {
    row = list.InsertItem(list.GetItemCount(), "N");
    if (row < 0) return;
    list.SetItemData(row, reinterpret_cast<DWORD_PTR>(a.record));
  }
  char name[sizeof a.name];
  CameraTextToAnsi(a.name, name, sizeof name);
  list.SetItemText(row, kColName, name);
  list.SetItemText(row, kColIp, a.ip);
  list.SetItemText(row, kColSerial, a.mac);
  list.SetItemText(row, kColDhcp, a.dhcp ? "Yes" : "No");
  list.SetItemText(row, kColFirmware, a.firmware);
  m_rows[a.record] = {a.firstSeen, a.httpPort};
  if (!m_rememberedMac.IsEmpty() && m_rememberedMac == a.mac) {
    list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list.EnsureVisible(row, FALSE);
    SetFocus();
  }
  SetCameraCount();
}

void CZarvoIPUtilityView::SetCameraCount() {
  if (auto* frame = dynamic_cast<CMainFrame*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
    frame->SetCameraCount(GetListCtrl().GetItemCount());
}

int CZarvoIPUtilityView::SelectedRow() { return GetListCtrl().GetNextItem(-1, LVNI_SELECTED); }

void CZarvoIPUtilityView::Message(const char* text) {
  // Over the dialog when one is open, else over the frame.
  HWND frame = ::GetParent(m_hWnd);
  ::MessageBoxA(::GetLastActivePopup(frame), text, "Zarvo IP Utility", MB_OK);
}

void CZarvoIPUtilityView::OnTimer(UINT_PTR id) {
  if (id != m_timerId) {
    Default();
    return;
  }
  KillTimer(m_timerId);
  CListCtrl& list = GetListCtrl();
  uint64_t now = SysGetTickMs();
  SetRedraw(FALSE);
  for (int row = 0, n = list.GetItemCount(); row < n; ++row) {
    if (list.GetItemText(row, kColNew) != "N") continue;
    auto it = m_rows.find(reinterpret_cast<const DeviceRecord*>(list.GetItemData(row)));
    if (it != m_rows.end() && NewMarkExpired(it->second.firstSeen, now)) list.SetItemText(row, kColNew, "");
  }
  SetRedraw(TRUE);
  Invalidate();
  SetTimer(m_timerId, kNewMarkTimerMs);
}

void CZarvoIPUtilityView::OnColumnClick(NMHDR* header, LRESULT* result) {
  auto* click = reinterpret_cast<NMLISTVIEW*>(header);
  m_sort.Click(click->iSubItem);
  CListCtrl& list = GetListCtrl();
  SortContext context;
  context.ascending = m_sort.ascending;
  for (int row = 0, n = list.GetItemCount(); row < n; ++row)
    context.texts[static_cast<LPARAM>(list.GetItemData(row))] = list.GetItemText(row, m_sort.column).str();
  list.SortItems(&CompareRows, reinterpret_cast<DWORD_PTR>(&context));
  *result = 0;
}

void CZarvoIPUtilityView::OnRButtonDown(UINT, CPoint) {
  Default();  // the list selects the row under the pointer
  if (SelectedRow() < 0) return;
  CMenu menu;
  if (!menu.LoadMenu(IDR_CONTEXT_MENU)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return;
  popup->SetDefaultItem(ID_VIEW_HOMEPAGE);
  POINT p;
  ::GetCursorPos(&p);
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, AfxGetMainWnd());
}

void CZarvoIPUtilityView::OnLButtonDblClk(UINT, CPoint) {
  Default();
  OnHomePage();
}

void CZarvoIPUtilityView::OnRefresh() {
  CListCtrl& list = GetListCtrl();
  int row = SelectedRow();
  m_rememberedMac = row >= 0 ? list.GetItemText(row, kColSerial) : CString();
  list.DeleteAllItems();
  m_rows.clear();
  SetCameraCount();
  StopBrowser(m_browser);
  g_generation.fetch_add(1);  // the stopped search's queued answers are stale
  StartBrowser(m_browser);
}

void CZarvoIPUtilityView::OnAssignSelected() {
  int row = SelectedRow();
  if (row < 0) return;
  CString serial = GetListCtrl().GetItemText(row, kColSerial);
  CAssignIPDlg dialog(m_browser, serial, AfxGetMainWnd());
  dialog.DoModal();
}

void CZarvoIPUtilityView::OnAssignBySerial() {
  CAssignIPDlg dialog(m_browser, "", AfxGetMainWnd());
  dialog.DoModal();
}

void CZarvoIPUtilityView::OnHomePage() {
  int row = SelectedRow();
  if (row < 0) return;
  CListCtrl& list = GetListCtrl();
  CString ip = list.GetItemText(row, kColIp);
  auto it = m_rows.find(reinterpret_cast<const DeviceRecord*>(list.GetItemData(row)));
  char url[96];
  HomePageUrl(ip, it != m_rows.end() ? it->second.httpPort : 0, url, sizeof url);
  // A stale ARP entry would send the browser to a device that has left.
  FlushReport report;
  int flushed = FlushArpEntry(ip, &report);
  if (!report.libraryLoaded) Message(PROBE_TEXT_LOAD_LIBRARY_FAIL);
  if (!flushed) {
    Message(PROBE_TEXT_NO_ADAPTER);  // the flush's message, and this command's
    Message(PROBE_TEXT_NO_ADAPTER);
    return;
  }
  OpenHomePage(::GetParent(m_hWnd), url);
}

void CZarvoIPUtilityView::OnTestIp() {
  int row = SelectedRow();
  if (row < 0) return;
  auto* job = new (std::nothrow) TestJob{m_hWnd, {}, 0, true, 0};
  if (!job) {
    Message("Not enough resource....");
    return;
  }
  lstrcpynA(job->ip, GetListCtrl().GetItemText(row, kColIp), sizeof job->ip);
  HANDLE t = ::CreateThread(nullptr, 0, &TestIpThread, job, 0, nullptr);
  if (!t) {
    delete job;
    Message("Not enough resource....");
    return;
  }
  ::CloseHandle(t);
}

LRESULT CZarvoIPUtilityView::OnTestResult(WPARAM, LPARAM lp) {
  std::unique_ptr<TestJob> job(reinterpret_cast<TestJob*>(lp));
  if (!job->libraryLoaded) Message(PROBE_TEXT_LOAD_LIBRARY_FAIL);
  if (!job->flushed) {
    Message(PROBE_TEXT_NO_ADAPTER);
    Message(PROBE_TEXT_NO_ADAPTER);
    return 0;
  }
  if (job->answer == 2) {
    Message(PROBE_TEXT_ADMINISTRATOR);
    Message(PROBE_TEXT_NO_RESOURCE);
  }
  char text[128];
  snprintf(text, sizeof text,
           job->answer == 1 ? "The IP Address %s is accessible." : "The IP Address %s is not accessible.", job->ip);
  Message(text);
  return 0;
}

void CZarvoIPUtilityView::OnDestroy() {
  KillTimer(m_timerId);
  g_target.store(nullptr);
  // A run still ending queues into the browser: end it and wait for its
  // worker, which never waits for this thread.
  AssignRun& run = AssignmentWorker::Run();
  if (run.Phase() != AssignPhase::kIdle) {
    run.Finish(AssignOutcome::kStopped);
    AssignmentWorker::WaitEnded(INFINITE);
  }
  StopBrowser(m_browser);
  MSG msg;
  while (::PeekMessageA(&msg, m_hWnd, WM_DEVICE_ANSWER, WM_DEVICE_ANSWER, PM_REMOVE))
    delete reinterpret_cast<DeviceAnswer*>(msg.lParam);
  while (::PeekMessageA(&msg, m_hWnd, WM_TEST_RESULT, WM_TEST_RESULT, PM_REMOVE))
    delete reinterpret_cast<TestJob*>(msg.lParam);
  Default();
}

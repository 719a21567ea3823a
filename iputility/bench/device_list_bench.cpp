// The camera list's cost from a device callback to a visible row, on the
// real view in the real frame, with 200 simulated answers: one at a time
// (each waited for until its row is inserted and painted) and as a burst,
// beside a reference measured in the same run: the same 200 rows inserted
// straight into a list control by the user-interface thread. Prints its
// figures.
// Run it in a network namespace (the view starts its browser):
//   tests/harness/winerun --netns -- device_list_bench.exe
#include <winsock2.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "classlib/classlib.h"
#include "iputility/camera_list_view.h"
#include "iputility/utility_frame.h"
#include "iputility/utility_ids.h"
#include "media_engine/syslayer/syslayer.h"

namespace {

const int kCameras = 200;
const int kOneByOne = 20;

double NowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return c.QuadPart * 1000.0 / f.QuadPart;
}

class BenchDoc : public CDocument {
  DECLARE_DYNCREATE(BenchDoc)
};
IMPLEMENT_DYNCREATE(BenchDoc, CDocument)

DeviceRecord g_records[kCameras];
const UINT WM_INSERT_REFERENCE = WM_APP + 50;

// A window of the user-interface thread with a plain list control: the
// reference rows go in there, on that thread, in one go.
class ReferenceWnd : public CWnd {
 public:
  CListCtrl list;

 protected:
  afx_msg LRESULT OnInsert(WPARAM, LPARAM) {
    for (int i = 0; i < kCameras; ++i) {
      const DeviceRecord& r = g_records[i];
      int row = list.InsertItem(i, "N");
      list.SetItemData(row, (DWORD_PTR)&r);
      list.SetItemText(row, 1, r.instanceName);
      list.SetItemText(row, 2, r.ipText);
      list.SetItemText(row, 3, r.macText);
      list.SetItemText(row, 4, "No");
      list.SetItemText(row, 5, r.firmware);
    }
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ReferenceWnd, CWnd)
ON_MESSAGE(WM_INSERT_REFERENCE, OnInsert)
END_MESSAGE_MAP()

struct Target {
  HWND list;
  HWND frame;
  HWND reference;
  HWND referenceList;
};

int Rows(HWND list) { return (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0); }

// Until the list holds n rows and has painted them. Polled gently: every
// poll is a message the user-interface thread must serve.
void WaitVisible(HWND list, int n) {
  while (Rows(list) < n || GetUpdateRect(list, nullptr, FALSE)) Sleep(1);
}

DWORD WINAPI BenchThread(void* param) {
  Target* t = (Target*)param;
  DeviceRecord* records = g_records;
  for (int i = 0; i < kCameras; ++i) {
    DeviceRecord& r = records[i];
    memset(&r, 0, sizeof r);
    snprintf(r.instanceName, sizeof r.instanceName, "Cam-%03d", i);
    snprintf(r.ipText, sizeof r.ipText, "127.0.%d.%d", 1 + i / 250, 2 + i % 250);
    snprintf(r.macText, sizeof r.macText, "02A5C3%06X", i + 1);
    snprintf(r.firmware, sizeof r.firmware, "1.02.03");
    r.httpPort = 80;
    r.firstSeen = SysGetTickMs();
  }
  WaitVisible(t->list, 0);

  // Reference: the same rows and texts straight into a list control.
  double r0 = NowMs();
  SendMessageA(t->reference, WM_INSERT_REFERENCE, 0, 0);
  double inserted = NowMs() - r0;
  WaitVisible(t->referenceList, kCameras);
  double reference = NowMs() - r0;

  std::vector<double> single;
  for (int i = 0; i < kOneByOne; ++i) {
    double s0 = NowMs();
    CZarvoIPUtilityView::OnDeviceFound(&records[i], 0);
    WaitVisible(t->list, i + 1);
    single.push_back(NowMs() - s0);
  }
  double b0 = NowMs();
  for (int i = kOneByOne; i < kCameras; ++i) CZarvoIPUtilityView::OnDeviceFound(&records[i], 0);
  WaitVisible(t->list, kCameras);
  double burst = NowMs() - b0;

  std::sort(single.begin(), single.end());
  printf("device callback to visible row, one at a time (%d): median %.2f ms, max %.2f ms\n", kOneByOne,
         single[single.size() / 2], single.back());
  printf("burst of %d answers to all rows visible: %.1f ms (%.3f ms a row; the last row after %.1f ms)\n",
         kCameras - kOneByOne, burst, burst / (kCameras - kOneByOne), burst);
  printf("reference, %d rows inserted straight: %.1f ms (%.3f ms a row); burst / reference per row: %.2f\n", kCameras,
         reference, reference / kCameras, (burst / (kCameras - kOneByOne)) / (reference / kCameras));
  printf("(reference rows inserted after %.1f ms, painted after %.1f ms)\n", inserted, reference);
  printf("rows listed: %d (aim: a row visible under 100 ms after its answer)\n", Rows(t->list));
  fflush(stdout);
  PostMessageA(t->frame, WM_CLOSE, 0, 0);
  return 0;
}

class BenchApp : public CWinApp {
 public:
  BenchApp() : CWinApp("device list bench") {}
  BOOL InitInstance() override {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(BenchDoc), RUNTIME_CLASS(CMainFrame),
                                          RUNTIME_CLASS(CZarvoIPUtilityView)));
    CCommandLineInfo info;
    if (!ProcessShellCommand(info)) return FALSE;
    auto* frame = static_cast<CFrameWnd*>(m_pMainWnd);
    frame->ShowWindow(SW_SHOW);
    frame->UpdateWindow();
    static Target target;
    target.list = frame->GetActiveView()->m_hWnd;
    target.frame = frame->m_hWnd;
    static ReferenceWnd reference;
    reference.CreateEx(0, nullptr, "reference", WS_POPUP | WS_VISIBLE, 0, 0, 772, 400, nullptr, nullptr);
    reference.list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 772, 400), &reference, 1);
    for (int c = 0; c < 6; ++c) reference.list.InsertColumn(c, "column", LVCFMT_LEFT, 120);
    target.reference = reference.m_hWnd;
    target.referenceList = reference.list.m_hWnd;
    HANDLE h = CreateThread(nullptr, 0, BenchThread, &target, 0, nullptr);
    if (h) CloseHandle(h);
    return h != nullptr;
  }
  int ExitInstance() override {
    WSACleanup();
    return CWinApp::ExitInstance();
  }
};

BenchApp theBench;

}  // namespace

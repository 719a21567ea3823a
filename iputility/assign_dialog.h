// The assignment dialog (dialog 129) with its serial-number field, and the
// program's one assignment run with its worker thread. User-interface
// thread, except where a member says otherwise.
//
// The worker never waits for the user-interface thread: it posts its
// progress, its notes and its end (WM_ASSIGN_PROGRESS, WM_ASSIGN_NOTE,
// WM_ASSIGN_FINISHED) to the open dialog, and the dialog's waits for it
// are bounded and serve sent messages. The list view's device callback ends a run through
// the run record (AssignmentWorker::Run) from the browse thread.
#pragma once

#include "assign_run.h"
#include "classlib/classlib.h"
#include "mdns_browser.h"

class AssignmentWorker {
 public:
  // The run the dialog, the worker and the device callback share.
  static AssignRun& Run();
  // Starts the worker for a run that has begun; the browser must outlive
  // it. False when the thread does not start (the run is then ended and
  // released).
  static bool Start(MdnsBrowser* browser);
  // Where the worker posts; null: nowhere. Any thread.
  static void SetNotifyWindow(HWND window);
  // Waits until no worker runs, serving messages sent to this thread;
  // false when timeoutMs passed first.
  static bool WaitEnded(DWORD timeoutMs);
};

// The serial-number field: hexadecimal digits (entered as typed), editing
// keys, and the clipboard by Control+C, +V, +X and Delete (which cuts).
class CHexEdit : public CEdit {
 protected:
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT ch, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()

 private:
  bool m_control = false;
};

class CAssignIPDlg : public CDialog {
 public:
  // serialPreset: the selected row's serial number (the field is then
  // locked), or empty.
  CAssignIPDlg(MdnsBrowser* browser, const char* serialPreset, CWnd* parent);

 protected:
  BOOL OnInitDialog() override;
  // The close command: stops a run (waiting at most 5 s), then closes.
  void OnCancel() override;
  // Enter and Escape never close the dialog.
  BOOL PreTranslateMessage(MSG* msg) override;
  afx_msg void OnAssign();
  afx_msg void OnCloseStop();
  afx_msg void OnDhcp();
  afx_msg void OnStatic();
  afx_msg LRESULT OnAssignFinished(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnAssignProgress(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnAssignNote(WPARAM wp, LPARAM lp);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void SetRunning(bool running);
  void StopRun();
  void Message(const char* text);

  MdnsBrowser* m_browser;
  CString m_serialPreset;
  bool m_preset;
  int m_radio = 1;  // 0 DHCP, 1 static
  CHexEdit m_serial;
  CEdit m_user, m_password;
  CIPAddressCtrl m_ip, m_mask, m_gateway;
  CProgressCtrl m_progress;
};

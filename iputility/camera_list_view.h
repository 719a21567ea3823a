// The utility's one view: the list of the cameras that answer multicast
// DNS, with their name, address, serial number, DHCP state and firmware,
// and the commands on the selected camera. It owns the browser.
//
// Threads: the browser's callback OnDeviceFound runs on the browse thread;
// it copies what the list shows and posts it here (WM_DEVICE_ANSWER), and
// decides there, through the assignment run, whether the answer ends an
// assignment. The address test runs on a thread of its own and posts its
// result (WM_TEST_RESULT). Everything else, the rows and their order
// included, lives on the user-interface thread, which never reads a
// browser record.
#pragma once

#include <stdint.h>

#include <unordered_map>

#include "camera_rows.h"
#include "classlib/classlib.h"
#include "mdns_browser.h"

class CZarvoIPUtilityView : public CListView {
  DECLARE_DYNCREATE(CZarvoIPUtilityView)

 public:
  CZarvoIPUtilityView();
  ~CZarvoIPUtilityView() override;
  void OnInitialUpdate() override;
  // The browser's DeviceCallback (browse thread).
  static void OnDeviceFound(DeviceRecord* record, int matched);

 protected:
  BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnColumnClick(NMHDR* header, LRESULT* result);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnRefresh();
  afx_msg void OnAssignSelected();
  afx_msg void OnAssignBySerial();
  afx_msg void OnHomePage();
  afx_msg void OnTestIp();
  afx_msg LRESULT OnDeviceAnswer(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnTestResult(WPARAM wp, LPARAM lp);
  DECLARE_MESSAGE_MAP()

 private:
  // What the window keeps of a row beside the list control's texts.
  struct RowInfo {
    uint64_t firstSeen;
    uint16_t httpPort;
  };
  void SetDeviceRow(const DeviceAnswer& answer);
  int SelectedRow();
  void Message(const char* text);
  void SetCameraCount();

  MdnsBrowser* m_browser;
  SortOrder m_sort;
  CString m_rememberedMac;  // the camera selected again after a refresh
  UINT_PTR m_timerId = 1;
  std::unordered_map<const DeviceRecord*, RowInfo> m_rows;
};

// Pages of the log in a real list view: 2,000 entries give two full pages
// and no page after the second; 2,001 give a third page of one row.
#include "viewer_services/eventlog/event_log.h"
#include "viewer_services/recording/record_store.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include "tests/support/time_zone.h"

#include <cstdlib>
#include <string>

namespace {

class Host : public EventLogHost {
 public:
  bool FindCamera(int key, LogCamera* out) override {
    if (key != 0) return false;
    out->mac = "00AABBCCDD01";
    out->name = "Front door";
    out->ip = "10.0.0.21";
    return true;
  }
  std::string GetText(const char*, const char*, const char* def) override { return def; }
  time_t Now() override { return now; }
  time_t now = 0;
};

// The message takes the item as its wParam, while the column and the buffer go in the structure.
// The zeroed buffer reads as "" if nothing is copied.
std::string ItemText(HWND list, int item, int sub) {
  char buf[256] = {};
  LVITEMA it = {};
  it.iSubItem = sub;
  it.pszText = buf;
  it.cchTextMax = sizeof buf;
  SendMessageA(list, LVM_GETITEMTEXTA, item, reinterpret_cast<LPARAM>(&it));
  return buf;
}

LPARAM ItemData(HWND list, int item) {
  LVITEMA it = {};
  it.mask = LVIF_PARAM;
  it.iItem = item;
  SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
  return it.lParam;
}

}  // namespace

TEST(EventLogListView, PagesOfTwoThousandAndOne) {
  // The fixed times below are midnight and 00:16:40 only in UTC.
  SetTestTimeZone("UTC");
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  // The window is created without WS_VISIBLE, so it never appears; report style is what gives the
  // rows their columns.
  HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_POPUP | LVS_REPORT, 0, 0, 600, 400, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(list, nullptr);
  for (int c = 0; c < 5; ++c) {
    LVCOLUMNA col = {};
    col.mask = LVCF_WIDTH;
    col.cx = 100;
    SendMessageA(list, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&col));
  }
  struct Case {
    int entries, pages, last_rows;
  } cases[] = {{2000, 2, 1000}, {2001, 3, 1}};
  // Both cases fill the same list view, so rows left over from the first would show up in the
  // second's counts if Clear failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    // A folder for each case keeps the first case's entries out of the second's count.
    const std::string folder = "C:\\logview-" + std::to_string(c.entries);
    ASSERT_TRUE(CreateFolder(folder, false));
    Host host;
    host.now = 1259280000;  // a midnight
    EventLog log(&host);
    log.Init(folder);
    for (int i = 0; i < c.entries; ++i) {
      host.now = 1259280000 + i;
      // One entry per second, even ones to the system log and odd ones to camera 0. The load
      // therefore has to merge two files by time, and row 0 has no camera name while row 1 does.
      log.WriteLog(i % 2 ? 7 : 0, i % 2 ? 0 : -1, 0);
    }
    ListViewRowSink sink(list);
    EXPECT_EQ(log.LoadDay(static_cast<uint32_t>(LocalMidnight(host.now)), 0xFFFFFFFFu, nullptr), c.pages);
    int prev = 0, next = 0;
    // Page -1 with both flags 0 asks for the current page again, which is page 1 right after a
    // load.
    EXPECT_EQ(log.FillListPage(&sink, &prev, &next, -1), 1);
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 1000);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(ItemText(list, 1, 4), "00AABBCCDD01");
    EXPECT_EQ(ItemText(list, 1, 2), "Front door");
    EXPECT_EQ(ItemText(list, 0, 2), "");
    // The row number travels as the item's lParam, so the last of 1000 rows carries 999.
    EXPECT_EQ(ItemData(list, 999), 999);
    EXPECT_EQ(log.FillListPage(&sink, &prev, &next, c.pages), c.pages);
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), c.last_rows);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(prev, 1);
    // The last page starts at entry 2000 of 2001, which is 2000 seconds or 00:33:20, and at entry
    // 1000 of 2000, which is 00:16:40.
    EXPECT_EQ(ItemText(list, 0, 0), c.entries == 2001 ? "00:33:20" : "00:16:40");
    // Nothing lies after the last page: it stays shown.
    prev = 0;
    next = 1;
    EXPECT_EQ(log.FillListPage(&sink, &prev, &next, -1), c.pages);
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), c.last_rows);
  }
  DestroyWindow(list);
}

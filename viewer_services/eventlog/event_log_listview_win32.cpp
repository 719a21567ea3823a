// The logs view's list view as the sink of a page of entries.
#include "viewer_services/eventlog/event_log.h"

#include <commctrl.h>

#include <vector>

void ListViewRowSink::Clear() { SendMessageA(list_, LVM_DELETEALLITEMS, 0, 0); }

void ListViewRowSink::AddRow(int row, const std::string* texts, int count) {
  if (count <= 0) return;
  std::vector<char> buf(texts[0].begin(), texts[0].end());
  buf.push_back(0);
  LVITEMA item = {};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = 0x7FFFFFFF;  // at the end
  item.pszText = buf.data();
  item.lParam = row;  // the header sort finds a row's texts by it
  int at = static_cast<int>(SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  if (at < 0) return;
  for (int i = 1; i < count; ++i) {
    std::vector<char> sub(texts[i].begin(), texts[i].end());
    sub.push_back(0);
    LVITEMA s = {};
    s.iSubItem = i;
    s.pszText = sub.data();
    SendMessageA(list_, LVM_SETITEMTEXTA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&s));
  }
}

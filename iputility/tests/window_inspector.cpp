// Prints the visible top-level windows and all their descendants as one
// JSON object, for GUI tests that check what the programs show: every
// window's handle, class, id, text, state and screen rectangle, and the
// contents of the common controls (list-view rows and selection, status-bar
// parts, toolbar buttons, progress position, check state, edit limit and
// length).
// Controls of another process are read through a buffer in that process,
// as their messages carry pointers the system does not carry across.
//   window_inspector          (every visible top-level window)
#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

std::string Json(const char* s) {
  std::string out = "\"";
  for (; *s; ++s) {
    unsigned char c = (unsigned char)*s;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else if (c < 0x80) {
      out += (char)c;
    } else {
      char esc[8];  // ANSI bytes above 127 as code points of Latin-1
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    }
  }
  return out + "\"";
}

// Screen coordinates in the order left, top, right, bottom; the last two are edges, not width and
// height.
std::string Rect(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  char b[64];
  snprintf(b, sizeof b, "[%ld,%ld,%ld,%ld]", r.left, r.top, r.right, r.bottom);
  return b;
}

// A scratch buffer inside the window's process.
class Remote {
 public:
  // Either step can fail, for example when access to the process is denied. mem_ then stays null
  // and ok() is false, and the callers leave out the control's contents while the window itself is
  // still listed.
  explicit Remote(HWND h) {
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    proc_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (proc_) mem_ = (char*)VirtualAllocEx(proc_, nullptr, kSize, MEM_COMMIT, PAGE_READWRITE);
  }
  // The memory goes first because freeing it needs the process handle. MEM_RELEASE requires a size
  // of 0 and frees the whole block.
  ~Remote() {
    if (mem_) VirtualFreeEx(proc_, mem_, 0, MEM_RELEASE);
    if (proc_) CloseHandle(proc_);
  }
  bool ok() const { return mem_ != nullptr; }
  // The result is an address in the other process: it may be passed in a message but never
  // dereferenced here.
  char* at(size_t offset) const { return mem_ + offset; }
  void put(size_t offset, const void* data, size_t n) { WriteProcessMemory(proc_, mem_ + offset, data, n, nullptr); }
  void get(size_t offset, void* data, size_t n) { ReadProcessMemory(proc_, mem_ + offset, data, n, nullptr); }
  // Copies a fixed 1024 bytes and forces a zero into the last one, so longer text is cut to 1023
  // characters.
  std::string text(size_t offset) {
    char b[1024];
    get(offset, b, sizeof b);
    b[sizeof b - 1] = 0;
    return b;
  }
  // Structures lie at the start of the buffer and text from kText on, so a control can read its
  // request while it writes the text.
  static const size_t kSize = 8192, kText = 4096;

 private:
  HANDLE proc_ = nullptr;
  char* mem_ = nullptr;
};

// Returns members that begin with a comma, ready to be appended to the object that Window has left
// open.
std::string ListView(HWND h) {
  Remote r(h);
  if (!r.ok()) return "";
  HWND header = (HWND)SendMessageA(h, LVM_GETHEADER, 0, 0);
  int columns = header ? (int)SendMessageA(header, HDM_GETITEMCOUNT, 0, 0) : 0;
  int count = (int)SendMessageA(h, LVM_GETITEMCOUNT, 0, 0);
  std::string out = ",\"header\":" + std::to_string((uintptr_t)header) + ",\"columns\":[";
  for (int c = 0; c < columns; ++c) {
    out += c ? "," : "";
    out += std::to_string(SendMessageA(h, LVM_GETCOLUMNWIDTH, c, 0));
  }
  out += "],\"rows\":[";
  for (int i = 0; i < count; ++i) {
    out += i ? ",[" : "[";
    for (int c = 0; c < columns; ++c) {
      LVITEMA item{};
      item.iSubItem = c;
      // The control follows this pointer itself, so it must be the remote address; the structure
      // holding it is copied over as well.
      item.pszText = r.at(Remote::kText);
      item.cchTextMax = 1024;
      r.put(0, &item, sizeof item);
      SendMessageA(h, LVM_GETITEMTEXTA, i, (LPARAM)r.at(0));
      out += (c ? "," : "") + Json(r.text(Remote::kText).c_str());
    }
    out += "]";
  }
  out += "],\"selected\":[";
  // The search begins after the given index, so -1 starts it at the first row, and a result of -1
  // ends it. With rows 1 and 3 selected, i runs 1, 3, -1 and the output is 1,3.
  for (int i = -1, n = 0; (i = (int)SendMessageA(h, LVM_GETNEXTITEM, i, LVNI_SELECTED)) >= 0; ++n)
    out += (n ? "," : "") + std::to_string(i);
  out += "],\"rowRects\":[";
  for (int i = 0; i < count; ++i) {
    // The left member carries the request in: it names the part of the row wanted, so the
    // rectangle must be written to the control's process before the message is sent.
    RECT rc = {LVIR_BOUNDS, 0, 0, 0};
    r.put(0, &rc, sizeof rc);
    SendMessageA(h, LVM_GETITEMRECT, i, (LPARAM)r.at(0));
    r.get(0, &rc, sizeof rc);
    // The control answers in its own client coordinates; they are converted to match the screen
    // rectangles of the windows.
    POINT a = {rc.left, rc.top}, b = {rc.right, rc.bottom};
    ClientToScreen(h, &a);
    ClientToScreen(h, &b);
    char s[64];
    snprintf(s, sizeof s, "%s[%ld,%ld,%ld,%ld]", i ? "," : "", a.x, a.y, b.x, b.y);
    out += s;
  }
  return out + "]";
}

std::string StatusBar(HWND h) {
  Remote r(h);
  if (!r.ok()) return "";
  int parts = (int)SendMessageA(h, SB_GETPARTS, 0, 0);
  std::string out = ",\"parts\":[";
  for (int i = 0; i < parts; ++i) {
    SendMessageA(h, SB_GETTEXTA, i, (LPARAM)r.at(Remote::kText));
    out += (i ? "," : "") + Json(r.text(Remote::kText).c_str());
  }
  return out + "]";
}

std::string ToolBar(HWND h) {
  Remote r(h);
  if (!r.ok()) return "";
  int n = (int)SendMessageA(h, TB_BUTTONCOUNT, 0, 0);
  std::string out = ",\"buttons\":[";
  for (int i = 0; i < n; ++i) {
    TBBUTTON b{};
    SendMessageA(h, TB_GETBUTTON, i, (LPARAM)r.at(0));
    r.get(0, &b, sizeof b);
    RECT rc{};
    // Kept at offset 512, clear of the button structure at 0.
    SendMessageA(h, TB_GETITEMRECT, i, (LPARAM)r.at(512));
    r.get(512, &rc, sizeof rc);
    POINT a = {rc.left, rc.top}, c = {rc.right, rc.bottom};
    ClientToScreen(h, &a);
    ClientToScreen(h, &c);
    char s[160];
    // The state is asked by command id, whereas the two queries above take the button's position.
    snprintf(s, sizeof s, "%s{\"id\":%d,\"enabled\":%d,\"rect\":[%ld,%ld,%ld,%ld]}", i ? "," : "", b.idCommand,
             (int)(SendMessageA(h, TB_ISBUTTONENABLED, b.idCommand, 0) != 0), a.x, a.y, c.x, c.y);
    out += s;
  }
  return out + "]";
}

// Leaves the JSON object open: main adds the children to a top-level window before closing it, and
// closes a descendant at once.
std::string Window(HWND h) {
  char cls[128] = "", text[1024] = "";
  GetClassNameA(h, cls, sizeof cls);
  // The system carries WM_GETTEXT across processes itself, so a local buffer serves. A hung window
  // costs at most about two seconds here and its text stays empty.
  SendMessageTimeoutA(h, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, nullptr);
  char head[256];
  snprintf(head, sizeof head, "{\"hwnd\":%lu,\"parent\":%lu,\"owner\":%lu,\"id\":%d,\"visible\":%d,\"enabled\":%d,",
           (unsigned long)(uintptr_t)h, (unsigned long)(uintptr_t)GetAncestor(h, GA_PARENT),
           (unsigned long)(uintptr_t)GetWindow(h, GW_OWNER), GetDlgCtrlID(h), IsWindowVisible(h) ? 1 : 0,
           IsWindowEnabled(h) ? 1 : 0);
  std::string out = head;
  out += "\"class\":" + Json(cls) + ",\"text\":" + Json(text) + ",\"rect\":" + Rect(h);
  // Window class names ignore case, hence the comparison. A control registered under another class
  // name gets the common members only.
  if (!lstrcmpiA(cls, WC_LISTVIEWA)) out += ListView(h);
  if (!lstrcmpiA(cls, STATUSCLASSNAMEA)) out += StatusBar(h);
  if (!lstrcmpiA(cls, TOOLBARCLASSNAMEA)) out += ToolBar(h);
  if (!lstrcmpiA(cls, PROGRESS_CLASSA)) {
    out += ",\"pos\":" + std::to_string(SendMessageA(h, PBM_GETPOS, 0, 0));
    // TRUE asks for the low limit and FALSE for the high one.
    out += ",\"range\":[" + std::to_string(SendMessageA(h, PBM_GETRANGE, TRUE, 0)) + "," +
           std::to_string(SendMessageA(h, PBM_GETRANGE, FALSE, 0)) + "]";
  }
  if (!lstrcmpiA(cls, "Button")) out += ",\"checked\":" + std::to_string(SendMessageA(h, BM_GETCHECK, 0, 0));
  if (!lstrcmpiA(cls, "Edit")) {
    out += ",\"limit\":" + std::to_string(SendMessageA(h, EM_GETLIMITTEXT, 0, 0));
    out += ",\"length\":" + std::to_string(SendMessageA(h, WM_GETTEXTLENGTH, 0, 0));
  }
  return out;
}

// Takes hidden windows too; their visible member tells them apart.
BOOL CALLBACK AddChild(HWND h, LPARAM list) {
  ((std::vector<HWND>*)list)->push_back(h);
  return TRUE;
}

BOOL CALLBACK AddTop(HWND h, LPARAM list) {
  if (IsWindowVisible(h)) ((std::vector<HWND>*)list)->push_back(h);
  return TRUE;
}

}  // namespace

int main() {
  std::vector<HWND> tops;
  EnumWindows(AddTop, (LPARAM)&tops);
  std::string out = "{\"windows\":[";
  for (size_t i = 0; i < tops.size(); ++i) {
    out += (i ? "," : "") + Window(tops[i]) + ",\"children\":[";
    std::vector<HWND> children;
    // This enumerates descendants of every depth, so the list is flat and the nesting can be
    // rebuilt from each parent handle.
    EnumChildWindows(tops[i], AddChild, (LPARAM)&children);
    for (size_t k = 0; k < children.size(); ++k) out += (k ? "," : "") + Window(children[k]) + "}";
    out += "]}";
  }
  out += "]}\n";
  fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

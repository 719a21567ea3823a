// The window inspector of the GUI tests: a console program that reads the
// windows of another program under the same wineserver and prints what it
// finds as JSON, one object per line, for tests/harness/guitest.py. The
// programs under test get no test hook: what a test asserts on is read here,
// from the windows themselves, or from screenshots and files.
//
//   inspector windows                 every top-level window (any process)
//   inspector dump HWND               the window and all its descendants
//   inspector tree HWND               the items of a tree-view control (with
//                                     their handles, for TVM_SELECTITEM)
//   inspector listview HWND           the rows of a list-view control
//   inspector text HWND               the text of a window or an edit control
//   inspector settext HWND TEXT       sets the text of a window or an edit control
//   inspector button HWND             check state and push state of a button
//   inspector progress HWND           position and range of a progress bar
//   inspector post HWND MSG [WP [LP]] posts a message (WM_CLOSE is 16)
//   inspector send HWND MSG [WP [LP]] sends it and prints the answer
//   inspector display                 the current display mode
//   inspector set-display W H         switches the display to W x H at 32 bits
//   inspector count-displaychange STOPFILE SECONDS
//                                     counts the WM_DISPLAYCHANGE broadcasts a
//                                     top-level window of its own receives,
//                                     until STOPFILE exists or SECONDS pass;
//                                     prints {"ready":1} once it listens
//
// Window handles are written and read as decimal numbers. Controls of other
// processes are read through memory of their process (VirtualAllocEx), as
// their messages carry pointers.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);  // a byte of the ANSI text
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Num(long long v) { return std::to_string(v); }
HWND ToHwnd(const char* s) { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::strtoull(s, nullptr, 0))); }
std::string HwndText(HWND h) { return Num(static_cast<long long>(reinterpret_cast<UINT_PTR>(h))); }

std::string TextOf(HWND h) {
  char cls[64] = {};
  ::GetClassNameA(h, cls, sizeof cls);
  char buf[1024] = {};
  if (lstrcmpiA(cls, "Edit") == 0) {
    // An edit control's text is its own: asked with WM_GETTEXT, which
    // the system carries across processes.
    ::SendMessageTimeoutA(h, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, nullptr);
    return buf;
  }
  // The window text the system keeps, without a message to a program
  // that may be busy.
  WCHAR wide[1024] = {};
  ::InternalGetWindowText(h, wide, 1024);
  ::WideCharToMultiByte(CP_ACP, 0, wide, -1, buf, sizeof buf, nullptr, nullptr);
  return buf;
}

std::string Describe(HWND h) {
  char cls[256] = {};
  ::GetClassNameA(h, cls, sizeof cls);
  RECT r = {};
  ::GetWindowRect(h, &r);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(h, &pid);
  std::string s = "{\"hwnd\":" + HwndText(h) + ",\"parent\":" + HwndText(::GetAncestor(h, GA_PARENT)) +
                  ",\"pid\":" + Num(pid) + ",\"class\":" + Json(cls) + ",\"text\":" + Json(TextOf(h)) +
                  ",\"id\":" + Num(::GetDlgCtrlID(h)) + ",\"visible\":" + Num(::IsWindowVisible(h) ? 1 : 0) +
                  ",\"enabled\":" + Num(::IsWindowEnabled(h) ? 1 : 0) + ",\"rect\":[" + Num(r.left) + "," + Num(r.top) +
                  "," + Num(r.right) + "," + Num(r.bottom) + "]}";
  return s;
}

BOOL CALLBACK PrintTopLevel(HWND h, LPARAM) {
  std::printf("%s\n", Describe(h).c_str());
  return TRUE;
}

void DumpTree(HWND h) {
  std::printf("%s\n", Describe(h).c_str());
  for (HWND c = ::GetWindow(h, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) DumpTree(c);
}

// Memory in the process of a window, for messages that carry pointers.
class Remote {
 public:
  explicit Remote(HWND h, size_t size) : m_size(size) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(h, &pid);
    m_process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (m_process) m_base = static_cast<char*>(::VirtualAllocEx(m_process, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
  }
  ~Remote() {
    if (m_base) ::VirtualFreeEx(m_process, m_base, 0, MEM_RELEASE);
    if (m_process) ::CloseHandle(m_process);
  }
  bool ok() const { return m_base != nullptr; }
  char* at(size_t offset) const { return m_base + offset; }
  bool Write(size_t offset, const void* data, size_t n) {
    return ::WriteProcessMemory(m_process, m_base + offset, data, n, nullptr) != 0;
  }
  bool Read(size_t offset, void* data, size_t n) {
    return ::ReadProcessMemory(m_process, m_base + offset, data, n, nullptr) != 0;
  }

 private:
  HANDLE m_process = nullptr;
  char* m_base = nullptr;
  size_t m_size;
};

LRESULT Send(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD_PTR r = 0;
  ::SendMessageTimeoutA(h, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &r);
  return static_cast<LRESULT>(r);
}

int Tree(HWND tree) {
  Remote mem(tree, 4096);
  if (!mem.ok()) return 3;
  const size_t textAt = 1024;
  struct Walk {
    HTREEITEM item;
    int level;
  };
  std::vector<Walk> stack;
  HTREEITEM root = reinterpret_cast<HTREEITEM>(Send(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  for (HTREEITEM r = root; r;
       r = reinterpret_cast<HTREEITEM>(Send(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(r))))
    stack.push_back({r, 0});
  // Depth first, in display order: the stack holds siblings reversed.
  std::vector<Walk> order(stack.rbegin(), stack.rend());
  while (!order.empty()) {
    Walk w = order.back();
    order.pop_back();
    TVITEMA item = {};
    item.mask = TVIF_TEXT | TVIF_STATE | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    item.hItem = w.item;
    item.stateMask = TVIS_STATEIMAGEMASK | TVIS_SELECTED | TVIS_EXPANDED;
    item.pszText = mem.at(textAt);
    item.cchTextMax = 512;
    char text[512] = {};
    mem.Write(textAt, text, sizeof text);
    mem.Write(0, &item, sizeof item);
    Send(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(mem.at(0)));
    mem.Read(0, &item, sizeof item);
    mem.Read(textAt, text, sizeof text - 1);
    std::printf(
        "{\"level\":%d,\"text\":%s,\"image\":%d,\"selected_image\":%d,\"state\":%u,\"data\":%lld,"
        "\"item\":%lld}\n",
        w.level, Json(text).c_str(), item.iImage, item.iSelectedImage, item.state, static_cast<long long>(item.lParam),
        static_cast<long long>(reinterpret_cast<UINT_PTR>(w.item)));
    std::vector<Walk> children;
    for (HTREEITEM c =
             reinterpret_cast<HTREEITEM>(Send(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(w.item)));
         c; c = reinterpret_cast<HTREEITEM>(Send(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(c))))
      children.push_back({c, w.level + 1});
    for (auto it = children.rbegin(); it != children.rend(); ++it) order.push_back(*it);
  }
  return 0;
}

int ListView(HWND list) {
  Remote mem(list, 4096);
  if (!mem.ok()) return 3;
  const size_t textAt = 1024;
  HWND header = reinterpret_cast<HWND>(Send(list, LVM_GETHEADER, 0, 0));
  int columns = header ? static_cast<int>(Send(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
  if (columns < 1) columns = 1;
  const int rows = static_cast<int>(Send(list, LVM_GETITEMCOUNT, 0, 0));
  for (int r = 0; r < rows; ++r) {
    std::string line = "[";
    for (int c = 0; c < columns; ++c) {
      LVITEMA item = {};
      item.iSubItem = c;
      item.pszText = mem.at(textAt);
      item.cchTextMax = 512;
      char text[512] = {};
      mem.Write(textAt, text, sizeof text);
      mem.Write(0, &item, sizeof item);
      Send(list, LVM_GETITEMTEXTA, r, reinterpret_cast<LPARAM>(mem.at(0)));
      mem.Read(textAt, text, sizeof text - 1);
      line += (c ? "," : "") + Json(text);
    }
    std::printf("%s]\n", line.c_str());
  }
  return 0;
}

int Display() {
  DEVMODEA dm = {};
  dm.dmSize = sizeof dm;
  if (!::EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm)) return 3;
  std::printf("{\"width\":%lu,\"height\":%lu,\"bits\":%lu}\n", dm.dmPelsWidth, dm.dmPelsHeight, dm.dmBitsPerPel);
  return 0;
}

int SetDisplay(int width, int height) {
  DEVMODEA dm = {};
  dm.dmSize = sizeof dm;
  dm.dmPelsWidth = static_cast<DWORD>(width);
  dm.dmPelsHeight = static_cast<DWORD>(height);
  dm.dmBitsPerPel = 32;
  dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  const LONG r = ::ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN);
  std::printf("{\"result\":%ld}\n", r);
  return r == DISP_CHANGE_SUCCESSFUL ? 0 : 1;
}

int g_displayChanges = 0;

LRESULT CALLBACK CounterProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DISPLAYCHANGE) ++g_displayChanges;
  return ::DefWindowProcA(h, msg, wp, lp);
}

int CountDisplayChanges(const char* stopFile, int seconds) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = CounterProc;
  wc.hInstance = ::GetModuleHandleA(nullptr);
  wc.lpszClassName = "InspectorDisplayCounter";
  ::RegisterClassA(&wc);
  HWND h = ::CreateWindowExA(0, wc.lpszClassName, "inspector", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance,
                             nullptr);
  if (!h) return 3;
  std::printf("{\"ready\":1}\n");
  std::fflush(stdout);
  const DWORD end = ::GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  while (static_cast<LONG>(end - ::GetTickCount()) > 0 && ::GetFileAttributesA(stopFile) == INVALID_FILE_ATTRIBUTES) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
  }
  std::printf("{\"displaychanges\":%d}\n", g_displayChanges);
  ::DestroyWindow(h);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: inspector windows | dump HWND | tree HWND | listview HWND | text HWND |"
               " settext HWND TEXT | button HWND |"
               " progress HWND | post HWND MSG [WP [LP]] | send HWND MSG [WP [LP]] | display |"
               " set-display W H | count-displaychange STOPFILE SECONDS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "windows") {
    ::EnumWindows(PrintTopLevel, 0);
    return 0;
  }
  if (cmd == "display") return Display();
  if (cmd == "set-display" && argc == 4) return SetDisplay(std::atoi(argv[2]), std::atoi(argv[3]));
  if (cmd == "count-displaychange" && argc == 4) return CountDisplayChanges(argv[2], std::atoi(argv[3]));
  if (argc < 3) return Usage();
  HWND h = ToHwnd(argv[2]);
  if (!::IsWindow(h)) {
    std::fprintf(stderr, "inspector: no window %s\n", argv[2]);
    return 3;
  }
  if (cmd == "dump") {
    DumpTree(h);
    return 0;
  }
  if (cmd == "tree") return Tree(h);
  if (cmd == "listview") return ListView(h);
  if (cmd == "text") {
    std::printf("{\"text\":%s}\n", Json(TextOf(h)).c_str());
    return 0;
  }
  if (cmd == "settext" && argc == 4) {
    // WM_SETTEXT's text is carried across processes by the system.
    DWORD_PTR r = 0;
    if (!::SendMessageTimeoutA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]), SMTO_NORMAL, 20000, &r)) return 1;
    std::printf("{\"result\":%lld}\n", static_cast<long long>(r));
    return 0;
  }
  if (cmd == "button") {
    std::printf("{\"checked\":%d,\"state\":%d}\n", static_cast<int>(Send(h, BM_GETCHECK, 0, 0)),
                static_cast<int>(Send(h, BM_GETSTATE, 0, 0)));
    return 0;
  }
  if (cmd == "progress") {
    std::printf("{\"pos\":%d,\"min\":%d,\"max\":%d}\n", static_cast<int>(Send(h, PBM_GETPOS, 0, 0)),
                static_cast<int>(Send(h, PBM_GETRANGE, TRUE, 0)), static_cast<int>(Send(h, PBM_GETRANGE, FALSE, 0)));
    return 0;
  }
  if ((cmd == "post" || cmd == "send") && argc >= 4) {
    const UINT msg = static_cast<UINT>(std::strtoul(argv[3], nullptr, 0));
    const WPARAM wp = argc > 4 ? static_cast<WPARAM>(std::strtoul(argv[4], nullptr, 0)) : 0;
    const LPARAM lp = argc > 5 ? static_cast<LPARAM>(std::strtol(argv[5], nullptr, 0)) : 0;
    if (cmd == "post") return ::PostMessageA(h, msg, wp, lp) ? 0 : 1;
    DWORD_PTR r = 0;
    if (!::SendMessageTimeoutA(h, msg, wp, lp, SMTO_NORMAL, 60000, &r)) return 1;
    std::printf("{\"result\":%lld}\n", static_cast<long long>(r));
    return 0;
  }
  return Usage();
}

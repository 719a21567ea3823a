// MPEG-4 Part 2 through xvidcore's public API. The native build links
// Debian's libxvidcore. A Windows program cannot: it loads "xvidcore.dll" at
// run time, from its own folder or from the system folder (where an Xvid
// installation puts it), never from the current folder or PATH, so that no
// DLL lying in a folder the user works in is run. Without the DLL the MPEG-4
// decoder is unavailable and IsCodecSupported says so.
//
// Threads: any. The library is found and initialised once per process,
// guarded; each Mpeg4DecState belongs to one decoder thread.
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

#include <xvid.h>

#include "codec_front_end.h"

namespace {

// xvidcore's bitstream reader loads whole aligned words: it rounds the
// start down to a 4-byte boundary and reads up to 8 bytes past the end.
enum : uint32_t { kPadBytes = 16 };

// The library's two entry points; both null when it is not there.
using XvidEntry = int (*)(void* handle, int opt, void* param1, void* param2);
struct XvidEntries {
  XvidEntry global;
  XvidEntry decore;
};

#if defined(LUMIVEX_WIN32)
// The program's own folder and the system folder, each ending in a
// backslash; empty when it cannot be had.
std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, &path[0], (DWORD)path.size());
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring SystemFolder() {
  wchar_t dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  return std::wstring(dir, n) + L"\\";
}

XvidEntry Entry(HMODULE m, const char* name) {
  // GetProcAddress's generic pointer, read as the entry's real type.
  return reinterpret_cast<XvidEntry>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

XvidEntries FindXvid() {
  XvidEntries e = {nullptr, nullptr};
  for (const std::wstring& folder : {ProgramFolder(), SystemFolder()}) {
    if (folder.empty()) continue;
    const std::wstring path = folder + L"xvidcore.dll";
    // The DLL's own dependencies are searched from its folder.
    HMODULE m = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m) continue;
    e.global = Entry(m, "xvid_global");
    e.decore = Entry(m, "xvid_decore");
    if (e.global && e.decore) return e;  // stays loaded for the process
    FreeLibrary(m);
    e = {nullptr, nullptr};
  }
  return e;
}
#else
XvidEntries FindXvid() { return {xvid_global, xvid_decore}; }
#endif

const XvidEntries& Xvid() {
  static std::once_flag once;
  static XvidEntries entries;
  std::call_once(once, [] {
    entries = FindXvid();
    if (!entries.global) return;
    xvid_gbl_init_t g;
    memset(&g, 0, sizeof g);
    g.version = XVID_VERSION;
    g.cpu_flags = 0;  // detect
    g.debug = 0;
    entries.global(nullptr, XVID_GBL_INIT, &g, nullptr);
  });
  return entries;
}

bool EnsureScratch(Mpeg4DecState* s, uint32_t length) {
  if (length > 0xFFFFFFFFu - kPadBytes - 16) return false;
  const uint32_t need = length + kPadBytes;
  if (need <= s->scratchBytes) return true;
  uint32_t grow = s->scratchBytes ? s->scratchBytes : 4096;
  while (grow < need) grow = grow > 0x7FFFFFFFu ? need : grow * 2;
  // malloc's alignment covers the 4-byte rounding of the start.
  uint8_t* p = static_cast<uint8_t*>(malloc(grow));
  if (!p) return false;
  free(s->scratch);
  s->scratch = p;
  s->scratchBytes = grow;
  return true;
}

}  // namespace

bool Mpeg4DecAvailable() { return Xvid().decore != nullptr; }

int Mpeg4DecInit(Mpeg4DecState* s) {
  if (!s || !Mpeg4DecAvailable()) return XVID_ERR_FAIL;
  xvid_dec_create_t c;
  memset(&c, 0, sizeof c);
  c.version = XVID_VERSION;
  c.width = 0;  // the size comes from the stream's VOL
  c.height = 0;
  const int r = Xvid().decore(nullptr, XVID_DEC_CREATE, &c, nullptr);
  if (r == 0) s->handle = c.handle;
  return r;
}

int Mpeg4DecDecode(Mpeg4DecState* s, Mpeg4DecFrame* f) {
  if (!s || !s->handle || !f || !f->input) return XVID_ERR_FAIL;
  if (!EnsureScratch(s, f->length)) return XVID_ERR_MEMORY;
  memcpy(s->scratch, f->input, f->length);
  memset(s->scratch + f->length, 0, kPadBytes);

  xvid_dec_frame_t fr;
  memset(&fr, 0, sizeof fr);
  fr.version = XVID_VERSION;
  fr.general = 0;
  fr.bitstream = s->scratch;
  fr.length = (int)f->length;
  if (f->output && Mpeg4DecVolFits(s)) {
    fr.output.csp = XVID_CSP_I420;
    fr.output.plane[0] = f->output;
    fr.output.stride[0] = (int)s->width;
  } else {
    fr.output.csp = XVID_CSP_NULL;
  }
  xvid_dec_stats_t st;
  memset(&st, 0, sizeof st);
  st.version = XVID_VERSION;
  const int used = Xvid().decore(s->handle, XVID_DEC_DECODE, &fr, &st);
  s->lastType = (int8_t)st.type;
  if (st.type == XVID_TYPE_VOL) {
    // The next VOPs are written at the VOL's size with our stride.
    s->volWidth = st.data.vol.width > 0 ? (uint32_t)st.data.vol.width : 0;
    s->volHeight = st.data.vol.height > 0 ? (uint32_t)st.data.vol.height : 0;
  }
  f->used = used;
  return used;
}

bool Mpeg4DecVolFits(const Mpeg4DecState* s) {
  return s->volWidth > 0 && s->volHeight > 0 && s->volWidth <= s->width && s->volHeight <= s->height;
}

int Mpeg4DecDestroy(Mpeg4DecState* s) {
  if (!s) return XVID_ERR_FAIL;
  int r = 0;
  if (s->handle) r = Xvid().decore(s->handle, XVID_DEC_DESTROY, nullptr, nullptr);
  s->handle = nullptr;
  free(s->scratch);
  s->scratch = nullptr;
  s->scratchBytes = 0;
  return r;
}

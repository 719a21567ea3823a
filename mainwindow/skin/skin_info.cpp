/*
 * Finds the skin folder beside the program, reads rectangles and file names from its INI file and
 * turns the bitmap files into GDI bitmaps that windows draw. Callers reach the one SkinInfo
 * through the current host, which falls back to a built-in default. Object lookups share one path:
 * section and index form the key, the key gives a file name, and the name must pass FilePath
 * before the loader opens it. A missing entry ends as a zero rectangle or no bitmap.
 */
#include "skin_info.h"

#include "skin_bmp.h"
#include "viewer_services/config/viewer_config.h"

#include <vector>

namespace {

class DefaultHost : public SkinHost {
public:
    SkinInfo* Skin() override
    {
        // Built on the first call, so the program path is looked up only when a skin is really
        // asked for.
        static SkinInfo skin;
        return &skin;
    }
    ViewerConfig* Config() override { return nullptr; }
};

DefaultHost g_defaultHost;
SkinHost* g_host = nullptr;

}  // namespace

CFont* SkinHost::CreateLangFont(CFont* font, int height, int weight, BYTE quality, BYTE pitchAndFamily,
                                const char* face)
{
    if (!font)
        return nullptr;
    font->CreateFont(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     quality, pitchAndFamily, face);
    return font;
}

// The pointer is kept as it is and not owned, so an installed host must outlive its use or be
// taken out again with null.
void SetSkinHost(SkinHost* host) { g_host = host; }
SkinHost* GetSkinHost() { return g_host ? g_host : &g_defaultHost; }

CString SkinText(const char* section, const char* key, const char* def)
{
    ViewerConfig* config = GetSkinHost()->Config();
    if (!config)
        return CString(def);
    return CString(config->GetLangString(section, key, def));
}

HBITMAP LoadSkinBitmapFile(const char* path)
{
    if (!path || !*path)
        return nullptr;
    // Sharing for writing lets the open succeed while another program holds the file open for
    // writing.
    HANDLE f = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return nullptr;
    HBITMAP made = nullptr;
    LARGE_INTEGER size{};
    uint8_t head[kSkinBmpHeaderBytes];
    DWORD got = 0;
    SkinBmpLayout layout;
    // The header is checked against the real file size before its layout sizes the buffer below,
    // and a short read counts as failure.
    if (::GetFileSizeEx(f, &size) && ::ReadFile(f, head, sizeof head, &got, nullptr) && got == sizeof head &&
        CheckSkinBmpHeader(head, sizeof head, static_cast<uint64_t>(size.QuadPart), &layout)) {
        std::vector<uint8_t> pixels(layout.pixelBytes);
        // Reading goes on where the header ended, so the pixel rows must follow it directly.
        if (::ReadFile(f, pixels.data(), layout.pixelBytes, &got, nullptr) && got == layout.pixelBytes) {
            BITMAPINFO bmi{};
            bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            bmi.bmiHeader.biWidth = layout.width;
            bmi.bmiHeader.biHeight = layout.height;
            bmi.bmiHeader.biPlanes = 1;
            bmi.bmiHeader.biBitCount = layout.bitCount;
            bmi.bmiHeader.biCompression = BI_RGB;
            HDC screen = ::GetDC(nullptr);
            // CBM_INIT copies the pixels into a bitmap in the screen's own format, so the buffer
            // may go afterwards. The caller owns the handle.
            made = ::CreateDIBitmap(screen, &bmi.bmiHeader, CBM_INIT, pixels.data(), &bmi, DIB_RGB_COLORS);
            ::ReleaseDC(nullptr, screen);
        }
    }
    ::CloseHandle(f);
    return made;
}

int AttachSkinBitmapFile(CBitmap& to, const char* path)
{
    HBITMAP h = LoadSkinBitmapFile(path);
    if (!h)
        return 0;
    to.Attach(h);
    return 1;
}

void DrawBitmapPart(CDC* dc, HBITMAP bmp, int x, int y, int w, int h, int sx, int sy, int sw, int sh)
{
    if (!bmp || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return;
    CDC mem;
    mem.CreateCompatibleDC(dc);
    // A bitmap can be selected into one device context at a time, so the old object is put back at
    // the end to free `bmp` for the next draw.
    HGDIOBJ old = ::SelectObject(mem.m_hDC, bmp);
    if (w == sw && h == sh)
        dc->BitBlt(x, y, w, h, &mem, sx, sy, SRCCOPY);
    else
        dc->StretchBlt(x, y, w, h, &mem, sx, sy, sw, sh, SRCCOPY);
    ::SelectObject(mem.m_hDC, old);
}

CSize SkinBitmap::BitmapSize() const
{
    BITMAP b{};
    if (!m_bitmap.GetBitmap(&b))
        return CSize(0, 0);
    return CSize(b.bmWidth, b.bmHeight);
}

void SkinBitmap::Draw(CDC* dc) const
{
    if (!HasBitmap())
        return;
    CDC mem;
    mem.CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(mem.m_hDC, m_bitmap.m_hObject);
    // Nothing is stretched here: a rectangle smaller than the bitmap shows its top left part.
    dc->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), &mem, 0, 0, SRCCOPY);
    ::SelectObject(mem.m_hDC, old);
}

// ---------------------------------------------------------------- SkinInfo

CString SkinInfo::GetModuleDirectory()
{
    std::vector<char> buf(MAX_PATH);
    for (;;) {
        // A cut path comes back with n equal to the buffer size, so only a smaller n proves it
        // whole; the buffer goes from 260 to 520 and on.
        DWORD n = ::GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return CString();
        if (n < buf.size())
            break;
        buf.resize(buf.size() * 2);  // a long program path is read whole
    }
    CString path(buf.data());
    int slash = path.ReverseFind('\\');
    return slash < 0 ? CString() : path.Left(slash + 1);
}

SkinInfo::SkinInfo() : SkinInfo(GetModuleDirectory() + "Skin\\") {}

SkinInfo::SkinInfo(const CString& folder) : m_folder(folder), m_file(folder + "SkinInfo.ini") {}

int SkinInfo::ReadInt(const char* section, const char* key) const
{
    // The API hands a negative number back as unsigned, and the cast restores its sign. A missing
    // key reads as 0.
    return static_cast<int>(::GetPrivateProfileIntA(section, key, 0, m_file));
}

CString SkinInfo::FilePath(const char* name) const
{
    CString n(name);
    // The skin names files inside its own folder only.
    if (n.IsEmpty() || n.Find('\\') >= 0 || n.Find('/') >= 0 || n.Find(':') >= 0 || n.Find("..") >= 0)
        return CString();
    return m_folder + n;
}

// Index 3 reads the key "Object3". A missing key leaves the name empty, FilePath then answers an
// empty path, and the loader makes no bitmap from it.
CString SkinInfo::ObjectPath(const char* section, int index) const
{
    CString key;
    key.Format("Object%d", index);
    char name[256] = "";
    ::GetPrivateProfileStringA(section, key, "", name, sizeof name, m_file);
    return FilePath(name);
}

CRect SkinInfo::ReadRect(const char* section, const char* prefix) const
{
    CString k;
    int v[4];
    const char* parts[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        k.Format("%s_%s", prefix, parts[i]);
        v[i] = ReadInt(section, k);
    }
    // Width and height become right and bottom: 10, 20, 100, 30 gives the rectangle 10, 20, 110,
    // 50.
    return CRect(v[0], v[1], v[0] + v[2], v[1] + v[3]);
}

CRect SkinInfo::GetObjectRect(const char* section, int index)
{
    CString prefix;
    prefix.Format("Object%d", index);
    return ReadRect(section, prefix);
}

BOOL SkinInfo::LoadObjectBitmap(const char* section, int index, SkinBitmap& bitmap)
{
    // The rectangle is set even when the bitmap fails to load; the result tells only about the
    // bitmap.
    bitmap.m_rect = GetObjectRect(section, index);
    return bitmap.Load(ObjectPath(section, index)) != 0;
}

void SkinInfo::PlaceObjectWindow(const char* section, int index, CWnd* wnd)
{
    if (!wnd || !wnd->m_hWnd)
        return;
    CRect r = GetObjectRect(section, index);
    wnd->MoveWindow(r.left, r.top, r.Width(), r.Height(), TRUE);
    wnd->Invalidate();
}

// The result is in screen coordinates for a dialog, but the skin's own rectangle for other windows
// or without a window.
CRect SkinInfo::PlaceWindow(const char* section, CWnd* wnd)
{
    int x = ReadInt(section, "x"), y = ReadInt(section, "y");
    CRect r(x, y, x + ReadInt(section, "width"), y + ReadInt(section, "height"));
    if (!wnd || !wnd->m_hWnd)
        return r;
    char cls[16] = "";
    ::GetClassNameA(wnd->m_hWnd, cls, sizeof cls);
    // "#32770" is the window class the system gives its dialogs.
    if (lstrcmpA(cls, "#32770") == 0) {
        // A dialog stays where it is; its client area becomes width x height.
        CRect win, client;
        wnd->GetWindowRect(&win);
        wnd->GetClientRect(&client);
        // The frame is added on top: a skin width of 400 for a window 316 wide with a client width
        // of 300 gives 416.
        int w = r.Width() + (win.Width() - client.Width());
        int h = r.Height() + (win.Height() - client.Height());
        wnd->SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        wnd->GetWindowRect(&r);
    } else {
        wnd->MoveWindow(r.left, r.top, r.Width(), r.Height(), TRUE);
    }
    wnd->Invalidate();
    return r;
}

void SkinInfo::GetDateTimeRects(const char* section, CRect* date, CRect* time)
{
    if (date)
        *date = ReadRect(section, "Date");
    if (time)
        *time = ReadRect(section, "Time");
}

/*
 * Carries out the GDI wrappers' work while keeping track of who must free a handle. A creating
 * method passes the system's new handle to Attach, which replaces the old object only when
 * creation succeeded. Handles owned elsewhere go through the FromHandle functions into the
 * thread's temporary maps. Selecting a drawing object answers such a temporary for the former one,
 * so that the caller can select it back. The window contexts take their handle in the constructor
 * and detach it in their own destructor, because the CDC destructor deletes whatever handle is
 * left.
 */
#include "cl_gdi.h"
#include "cl_app.h"
#include "cl_temp.h"
#include "cl_wnd.h"

#include <utility>

using classlib_detail::TempGdi;

BOOL CGdiObject::Attach(HGDIOBJ h)
{
    // A null handle, as a failed create call returns, leaves the present object in place.
    // Otherwise h must differ from the handle already held, since that one is deleted first.
    if (!h)
        return FALSE;
    DeleteObject();
    m_hObject = h;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() { return std::exchange(m_hObject, nullptr); }

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    // Detach clears the member before the system call, so a second call finds nothing and answers
    // FALSE even when this deletion failed.
    return ::DeleteObject(Detach());
}

int CGdiObject::GetObject(int size, void* out) const { return m_hObject ? ::GetObjectA(m_hObject, size, out) : 0; }

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) { return TempGdi<CGdiObject>(h); }
CBitmap* CBitmap::FromHandle(HBITMAP h) { return TempGdi<CBitmap>(h); }
CFont* CFont::FromHandle(HFONT h) { return TempGdi<CFont>(h); }
CBrush* CBrush::FromHandle(HBRUSH h) { return TempGdi<CBrush>(h); }
CPen* CPen::FromHandle(HPEN h) { return TempGdi<CPen>(h); }
CRgn* CRgn::FromHandle(HRGN h) { return TempGdi<CRgn>(h); }

BOOL CBitmap::LoadBitmap(UINT resourceId)
{
    return Attach(::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(resourceId)));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    return Attach(::CreateCompatibleBitmap(dc->m_hDC, width, height));
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    return Attach(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                       BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, const char* faceName)
{
    return Attach(::CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                outPrecision, clipPrecision, quality, pitchAndFamily, faceName));
}

BOOL CFont::CreateFontIndirect(const LOGFONTA* lf) { return Attach(::CreateFontIndirectA(lf)); }
BOOL CBrush::CreateSolidBrush(COLORREF c) { return Attach(::CreateSolidBrush(c)); }
BOOL CPen::CreatePen(int style, int width, COLORREF c) { return Attach(::CreatePen(style, width, c)); }
BOOL CRgn::CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
BOOL CRgn::CreateRectRgnIndirect(LPCRECT r) { return Attach(::CreateRectRgnIndirect(r)); }

BOOL CRgn::CreateRoundRectRgn(int l, int t, int r, int b, int ew, int eh)
{
    return Attach(::CreateRoundRectRgn(l, t, r, b, ew, eh));
}

int CRgn::CombineRgn(CRgn* a, CRgn* b, int mode)
{
    // The result is written into the region this object already holds, so one must have been
    // created before. b may be null for a mode with a single source, such as RGN_COPY.
    return ::CombineRgn(*this, a ? static_cast<HRGN>(a->m_hObject) : nullptr,
                        b ? static_cast<HRGN>(b->m_hObject) : nullptr, mode);
}

CDC::~CDC()
{
    if (m_hDC)
        ::DeleteDC(Detach());
}

BOOL CDC::Attach(HDC h)
{
    if (!h)
        return FALSE;
    // A former handle is overwritten, not deleted; the caller has to dispose of it first.
    m_hDC = h;
    return TRUE;
}

HDC CDC::Detach() { return std::exchange(m_hDC, nullptr); }

BOOL CDC::CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    return ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC h) { return classlib_detail::Temp<CDC>(classlib_detail::Temps().dc, h, &CDC::m_hDC); }

CGdiObject* CDC::SelectGdi(CGdiObject* obj)
{
    if (!obj || !obj->m_hObject || !m_hDC)
        return nullptr;
    // The former object stays owned by whoever made it. Its wrapper is gone after the next
    // AfxDeleteTempObjects, so don't store the pointer.
    return CGdiObject::FromHandle(::SelectObject(m_hDC, obj->m_hObject));
}

CGdiObject* CDC::SelectObject(CGdiObject* obj) { return SelectGdi(obj); }

int CDC::SelectObject(CRgn* r)
{
    if (!r || !r->m_hObject)
        return ERROR;
    // For a region the system answers a complexity code in place of the former object's handle,
    // hence the cast to a number.
    return static_cast<int>(reinterpret_cast<intptr_t>(::SelectObject(m_hDC, r->m_hObject)));
}

CGdiObject* CDC::SelectStockObject(int index)
{
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}

BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop)
{
    // A null src suits raster operations that read no source, such as PATCOPY.
    return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
}

BOOL CDC::StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop)
{
    return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, rop);
}

CSize CDC::SetWindowExt(int cx, int cy)
{
    // The zeros remain as the answer if the system call fails.
    SIZE old{0, 0};
    ::SetWindowExtEx(m_hDC, cx, cy, &old);
    return CSize(old);
}

CSize CDC::SetViewportExt(int cx, int cy)
{
    SIZE old{0, 0};
    ::SetViewportExtEx(m_hDC, cx, cy, &old);
    return CSize(old);
}

CPoint CDC::SetViewportOrg(int x, int y)
{
    POINT old{0, 0};
    ::SetViewportOrgEx(m_hDC, x, y, &old);
    return CPoint(old);
}

CPoint CDC::SetWindowOrg(int x, int y)
{
    POINT old{0, 0};
    ::SetWindowOrgEx(m_hDC, x, y, &old);
    return CPoint(old);
}

int CDC::StartDoc(const char* docName)
{
    DOCINFOA info{};
    info.cbSize = sizeof info;
    info.lpszDocName = docName;
    return StartDoc(&info);
}

void CDC::FillSolidRect(LPCRECT r, COLORREF c)
{
    // Opaque text output with no characters paints the rectangle in the background colour, so no
    // brush has to be made. The former colour is put back afterwards.
    COLORREF old = ::SetBkColor(m_hDC, c);
    ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int w, int h, COLORREF c)
{
    // x 10, y 20, w 30 and h 40 give {10, 20, 40, 60}; the right and bottom edges lie just outside
    // the fill.
    RECT r = {x, y, x + w, y + h};
    FillSolidRect(&r, c);
}

int CDC::DrawText(const CString& s, LPRECT r, UINT format) { return ::DrawTextA(m_hDC, s, s.GetLength(), r, format); }

CSize CDC::GetTextExtent(const CString& s) const
{
    SIZE sz{0, 0};
    ::GetTextExtentPoint32A(m_hDC, s, s.GetLength(), &sz);
    return CSize(sz);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
    // EndPaint has already given the context back; clearing the member keeps the CDC destructor
    // from calling DeleteDC on it.
    Detach();
}

// A null wnd leads to GetDC(nullptr), which gives a context for the whole screen.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }

CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetWindowDC(m_hWnd)); }

CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }

// GDI wrappers: objects own their handle and delete it when destroyed,
// unless it was detached. FromHandle gives a temporary wrapper that lives
// until the message loop is next idle.
#pragma once

#include "cl_basics.h"

class CWnd;
// Declared ahead because CBitmap takes a CDC pointer before the class is defined.
class CDC;

// Holds one GDI handle, with null meaning none. Whatever handle is still held at destruction is
// deleted, so a wrapper around a borrowed handle must be detached before it dies.
class CGdiObject {
public:
    CGdiObject() = default;
    // Virtual because the temporary map destroys fonts, pens and the rest through a CGdiObject
    // pointer.
    virtual ~CGdiObject() { DeleteObject(); }
    // Two copies would both delete the same handle.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    // Assigning this directly skips the deletion of the former object that Attach does; the
    // temporary wrappers are filled that way while still empty.
    HGDIOBJ m_hObject = nullptr;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL Attach(HGDIOBJ h);
    // After this the caller has to delete the handle.
    HGDIOBJ Detach();
    BOOL DeleteObject();
    // Answers the number of bytes stored in out, or 0 without a handle.
    int GetObject(int size, void* out) const;
    static CGdiObject* FromHandle(HGDIOBJ h);
};

class CBitmap : public CGdiObject {
public:
    // Lends the handle to system calls; the wrapper keeps ownership, so the value must not be used
    // after the wrapper is destroyed or given another bitmap.
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    BOOL LoadBitmap(UINT resourceId);
    // Takes its colour format from dc, which must not be null. A fresh memory context holds a
    // monochrome bitmap, so pass the context of the real target to get colour.
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
    int GetBitmap(BITMAP* out) const { return GetObject(sizeof(BITMAP), out); }
    static CBitmap* FromHandle(HBITMAP h);
};

class CFont : public CGdiObject {
public:
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                    BYTE pitchAndFamily, const char* faceName);
    BOOL CreateFontIndirect(const LOGFONTA* lf);
    static CFont* FromHandle(HFONT h);
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    // A constructor can't report failure: if the brush could not be made, GetSafeHandle answers
    // null.
    explicit CBrush(COLORREF c) { CreateSolidBrush(c); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    BOOL CreateSolidBrush(COLORREF c);
    static CBrush* FromHandle(HBRUSH h);
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF c) { CreatePen(style, width, c); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    BOOL CreatePen(int style, int width, COLORREF c);
    static CPen* FromHandle(HPEN h);
};

class CRgn : public CGdiObject {
public:
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
    BOOL CreateRectRgn(int l, int t, int r, int b);
    BOOL CreateRectRgnIndirect(LPCRECT r);
    BOOL CreateRoundRectRgn(int l, int t, int r, int b, int ellipseW, int ellipseH);
    // Answers the system's region code (NULLREGION, SIMPLEREGION, COMPLEXREGION or ERROR), not a
    // BOOL.
    int CombineRgn(CRgn* a, CRgn* b, int mode);
    static CRgn* FromHandle(HRGN h);
};

// Holds one device context and deletes it with DeleteDC when destroyed. That suits contexts that
// were created; those borrowed from a window need EndPaint or ReleaseDC, which the derived classes
// at the end see to.
class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }

    // Expects an empty wrapper, as it does not delete a handle already held.
    // CWinApp::CreatePrinterDC calls DeleteDC first for this reason.
    BOOL Attach(HDC h);
    HDC Detach();
    // A null dc gives a memory context compatible with the screen.
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();
    static CDC* FromHandle(HDC h);

    // A wrapper without a handle selects nothing and answers nullptr.
    CGdiObject* SelectObject(CGdiObject* obj);
    // The system hands back the former object of the same kind, so the typed overloads cast the
    // result down and callers can pass it straight back to restore the context. Do that before
    // deleting the object selected here, because an object still selected must not be deleted.
    CFont* SelectObject(CFont* f) { return static_cast<CFont*>(SelectGdi(f)); }
    CBitmap* SelectObject(CBitmap* b) { return static_cast<CBitmap*>(SelectGdi(b)); }
    CBrush* SelectObject(CBrush* b) { return static_cast<CBrush*>(SelectGdi(b)); }
    CPen* SelectObject(CPen* p) { return static_cast<CPen*>(SelectGdi(p)); }
    // Selecting a region sets the clipping area from a copy, so there is no former object to
    // restore and r may be deleted afterwards.
    int SelectObject(CRgn* r);
    CGdiObject* SelectStockObject(int index);

    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop);
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop);
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    // b is dereferenced and must not be null.
    void FillRect(LPCRECT r, CBrush* b) { ::FillRect(m_hDC, r, static_cast<HBRUSH>(b->GetSafeHandle())); }
    void FillSolidRect(LPCRECT r, COLORREF c);
    void FillSolidRect(int x, int y, int w, int h, COLORREF c);
    BOOL FillRgn(CRgn* r, CBrush* b) { return ::FillRgn(m_hDC, *r, *b); }
    BOOL RoundRect(int l, int t, int r, int b, int ew, int eh) { return ::RoundRect(m_hDC, l, t, r, b, ew, eh); }
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    int DrawText(const CString& s, LPRECT r, UINT format);
    int DrawText(const char* s, int n, LPRECT r, UINT format) { return ::DrawTextA(m_hDC, s, n, r, format); }
    BOOL TextOut(int x, int y, const CString& s) { return ::TextOutA(m_hDC, x, y, s, s.GetLength()); }
    CSize GetTextExtent(const CString& s) const;
    // A null region removes the clipping region, so that drawing reaches the whole surface again.
    int SelectClipRgn(CRgn* r) { return ::SelectClipRgn(m_hDC, r ? static_cast<HRGN>(r->m_hObject) : nullptr); }
    int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
    int ExcludeClipRect(LPCRECT r) { return ::ExcludeClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
    int SaveDC() { return ::SaveDC(m_hDC); }
    // Takes the number SaveDC answered, or a negative one counted back from the latest: -1
    // restores the last saved state and drops it from the stack.
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
    UINT SetTextAlign(UINT flags) { return ::SetTextAlign(m_hDC, flags); }
    // The former position is not reported.
    BOOL MoveTo(int x, int y) { return ::MoveToEx(m_hDC, x, y, nullptr); }
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }

    // --- mapping: logical units (the window) onto device pixels (the
    // viewport)
    int SetMapMode(int mode) { return ::SetMapMode(m_hDC, mode); }
    int GetMapMode() const { return ::GetMapMode(m_hDC); }
    CSize SetWindowExt(int cx, int cy);
    CSize SetViewportExt(int cx, int cy);
    CPoint SetViewportOrg(int x, int y);
    CPoint SetWindowOrg(int x, int y);
    // Converts the points in place; a RECT can be passed as two points with a count of 2.
    BOOL LPtoDP(LPPOINT points, int count = 1) const { return ::LPtoDP(m_hDC, points, count); }
    BOOL DPtoLP(LPPOINT points, int count = 1) const { return ::DPtoLP(m_hDC, points, count); }

    // A device-independent bitmap stretched into the destination rectangle
    // (in logical units); the number of scan lines copied, 0 on failure.
    int StretchDIBits(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                      const BITMAPINFO* info, UINT usage, DWORD rop)
    {
        return ::StretchDIBits(m_hDC, x, y, w, h, sx, sy, sw, sh, bits, info, usage, rop);
    }

    // --- printing: a document of pages; each answers > 0 on success
    int StartDoc(const DOCINFOA* info) { return ::StartDocA(m_hDC, info); }
    // Fills a DOCINFOA with just the name and passes it to the overload above.
    int StartDoc(const char* docName);
    int StartPage() { return ::StartPage(m_hDC); }
    int EndPage() { return ::EndPage(m_hDC); }
    int EndDoc() { return ::EndDoc(m_hDC); }
    int AbortDoc() { return ::AbortDoc(m_hDC); }
    // New device settings for the next page (copies, paper); false when
    // the driver refuses them.
    BOOL ResetDC(const DEVMODEA* mode) { return ::ResetDCA(m_hDC, mode) != nullptr; }

protected:
    // Common path of the object overloads; the region overload has its own because its result is a
    // number.
    CGdiObject* SelectGdi(CGdiObject* obj);
};

// Painting in a WM_PAINT handler: BeginPaint in the constructor, EndPaint
// in the destructor.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    // Filled by BeginPaint and needed unchanged by EndPaint; rcPaint in it tells a handler which
    // area needs drawing.
    PAINTSTRUCT m_ps{};

private:
    // Kept apart from the CWnd so that EndPaint gets the same handle as BeginPaint, even if the
    // object has been detached meanwhile.
    HWND m_hWnd;
};

// A context for the client area, with its origin at the client area's top left corner. It is
// borrowed for the object's lifetime and given back with ReleaseDC.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

private:
    HWND m_hWnd;
};

// Like CClientDC, but covering the whole window with caption and borders, so the origin is the
// window's own corner.
class CWindowDC : public CDC {
public:
    explicit CWindowDC(CWnd* wnd);
    ~CWindowDC() override;

private:
    HWND m_hWnd;
};

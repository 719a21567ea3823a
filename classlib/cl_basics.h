// Value types of the class library: text, points, sizes, rectangles.
#pragma once

#ifndef LUMIVEX_WIN32
#error "the class library is part of the Win32 build only"
#endif

#include <windows.h>
#include <commctrl.h>

#include <cstdarg>
#include <string>

#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019  // one map entry for every WM_CTLCOLOR* message
#endif
#define afx_msg
// winuser.h names this an alias of GetWindow; here it is its own member.
#undef GetNextWindow

// Text of a window or a control, in the ANSI code page.
class CString {
public:
    CString() = default;
    CString(const char* s) : m_s(s ? s : "") {}
    // Takes n characters as they are, NULs included, so the source must hold that many; a negative
    // n gives an empty text.
    CString(const char* s, int n) : m_s(s ? std::string(s, n < 0 ? 0 : static_cast<size_t>(n)) : std::string()) {}
    CString(char c, int repeat = 1) : m_s(repeat > 0 ? static_cast<size_t>(repeat) : 0, c) {}
    CString(const std::string& s) : m_s(s) {}

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    // An index outside the text throws std::out_of_range, and so does the position just after the
    // last character.
    char GetAt(int i) const { return m_s.at(static_cast<size_t>(i)); }
    char operator[](int i) const { return GetAt(i); }
    // The pointer lasts only until the text changes or the object ends, so don't keep the one from
    // a temporary. A variable argument list does not trigger this conversion; cast explicitly
    // there.
    operator const char*() const { return m_s.c_str(); }
    const std::string& str() const { return m_s; }

    // Null counts as an empty text here, and likewise in the constructors, in += and + and in the
    // comparisons with const char*.
    CString& operator=(const char* s)
    {
        m_s = s ? s : "";
        return *this;
    }
    CString& operator+=(const CString& o)
    {
        m_s += o.m_s;
        return *this;
    }
    CString& operator+=(const char* s)
    {
        if (s)
            m_s += s;
        return *this;
    }
    CString& operator+=(char c)
    {
        m_s += c;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.m_s + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.m_s); }
    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    // Without this overload a == "x" would be ambiguous, since CString converts both from and to
    // const char*: compare texts, or compare pointers.
    friend bool operator==(const CString& a, const char* b) { return a.m_s == (b ? b : ""); }
    friend bool operator!=(const CString& a, const CString& b) { return a.m_s != b.m_s; }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    // Orders by byte value, so "Z" comes before "a"; it suits sorted containers, not lists sorted
    // for a reader.
    friend bool operator<(const CString& a, const CString& b) { return a.m_s < b.m_s; }

    // printf-style formatting; the format must be a literal of the program,
    // never a text read from a file.
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Uses up ap: the caller still ends it with va_end and must not read further arguments from
    // it.
    void FormatV(const char* fmt, va_list ap);

    CString Left(int n) const;
    CString Right(int n) const;
    CString Mid(int first, int n = -1) const;
    int Find(char c, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char c) const;
    void MakeUpper();
    void MakeLower();

    // Direct access for Win32 calls that fill a buffer; ReleaseBuffer(-1)
    // takes the length up to the first NUL.
    char* GetBuffer(int minLength);
    // Call it before any other use of the text once the buffer is filled. After GetBuffer(256) and
    // a call that wrote "abc", it brings the length from 256 back to 3.
    void ReleaseBuffer(int newLength = -1);

private:
    std::string m_s;
};

// Adds no data to SIZE, so a pointer to it can go straight to Win32 calls; CPoint and CRect do the
// same for their structures.
class CSize : public SIZE {
public:
    CSize()
    {
        cx = 0;
        cy = 0;
    }
    CSize(int x, int y)
    {
        cx = x;
        cy = y;
    }
    CSize(SIZE s)
    {
        cx = s.cx;
        cy = s.cy;
    }
    bool operator==(const SIZE& s) const { return cx == s.cx && cy == s.cy; }
    bool operator!=(const SIZE& s) const { return !(*this == s); }
};

class CPoint : public POINT {
public:
    CPoint()
    {
        x = 0;
        y = 0;
    }
    CPoint(int ix, int iy)
    {
        x = ix;
        y = iy;
    }
    CPoint(POINT p)
    {
        x = p.x;
        y = p.y;
    }
    // Mouse messages pack the point as two signed 16-bit words.
    explicit CPoint(LPARAM lp)
    {
        // The cast to short keeps the sign: 0x0005FFFE unpacks to x = -2, y = 5. Without it x
        // would be 65534 when the mouse is left of the origin, as happens during a drag with the
        // mouse captured.
        x = static_cast<short>(LOWORD(lp));
        y = static_cast<short>(HIWORD(lp));
    }
    void Offset(int dx, int dy)
    {
        x += dx;
        y += dy;
    }
    bool operator==(const POINT& p) const { return x == p.x && y == p.y; }
    bool operator!=(const POINT& p) const { return !(*this == p); }
    CPoint operator+(const SIZE& s) const { return CPoint(x + s.cx, y + s.cy); }
    CPoint operator-(const SIZE& s) const { return CPoint(x - s.cx, y - s.cy); }
    // The difference of two points is a distance, hence a CSize; adding or subtracting a size
    // moves a point.
    CSize operator-(const POINT& p) const { return CSize(x - p.x, y - p.y); }
};

// The right and bottom edges lie just outside the rectangle, as in Win32. Nothing here keeps left
// below right; call NormalizeRect where the corners may come in any order.
class CRect : public RECT {
public:
    CRect() { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& r)
    {
        left = r.left;
        top = r.top;
        right = r.right;
        bottom = r.bottom;
    }
    // Reads through the pointer without a test, so it must not be null.
    CRect(const RECT* r) { *this = CRect(*r); }
    CRect(POINT p, SIZE s)
    {
        left = p.x;
        top = p.y;
        right = p.x + s.cx;
        bottom = p.y + s.cy;
    }

    // Negative while the edges are swapped, and Height likewise.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Halves are cut toward zero: edges 0 and 5 have their centre at 2.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // Empty means without area, null means all four values zero: (5, 5, 5, 9) is empty but not
    // null.
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // With edges 0 and 10, x = 9 is inside and x = 10 is not, so adjoining rectangles never share
    // a point. A rectangle with swapped edges contains no point.
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    // Each side moves by the full amount, so the width shrinks by 2 * dx. Nothing stops at zero: 0
    // to 10 deflated by 6 becomes 6 to 4, a width of -2.
    void DeflateRect(int dx, int dy)
    {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
    }
    // The four values are amounts for each edge, not a rectangle; all of them point inward when
    // positive.
    void DeflateRect(int l, int t, int r, int b)
    {
        left += l;
        top += t;
        right -= r;
        bottom -= b;
    }
    void InflateRect(int dx, int dy) { DeflateRect(-dx, -dy); }
    void NormalizeRect();
    bool IntersectRect(const RECT& a, const RECT& b);
    bool UnionRect(const RECT& a, const RECT& b);
    bool operator==(const RECT& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const RECT& r) const { return !(*this == r); }
    // Together with the constant form below, this lets a CRect be passed by name where a Win32
    // call expects a rectangle pointer.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

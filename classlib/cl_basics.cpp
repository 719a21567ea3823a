/*
 * Implements the longer members of the text and rectangle types. The text methods work on the
 * std::string inside CString and bring positions and counts into range before using them, so
 * out-of-range requests give shorter or empty results, or -1 from a search. GetBuffer and
 * ReleaseBuffer form a pair: between them the length is that of the buffer, not of the text.
 */
#include "cl_basics.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

void CString::Format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    FormatV(fmt, ap);
    va_end(ap);
}

void CString::FormatV(const char* fmt, va_list ap)
{
    // Measuring uses up an argument list, so it runs on a copy and the original is kept for the
    // real output.
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) {
        m_s.clear();
        return;
    }
    // The extra byte holds the final NUL: "%d-%s" with 7 and "ab" gives n = 4 and a buffer of 5.
    // As the output goes to a separate buffer, an argument may point into this string's own text.
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap);
    m_s.assign(buf.data(), static_cast<size_t>(n));
}

CString CString::Left(int n) const
{
    n = std::max(0, std::min(n, GetLength()));
    return CString(m_s.substr(0, static_cast<size_t>(n)));
}

CString CString::Right(int n) const
{
    n = std::max(0, std::min(n, GetLength()));
    return CString(m_s.substr(m_s.size() - static_cast<size_t>(n)));
}

CString CString::Mid(int first, int n) const
{
    // "hello".Mid(3, 9) has 2 characters left after position 3 and gives "lo".
    first = std::max(0, std::min(first, GetLength()));
    int avail = GetLength() - first;
    if (n < 0 || n > avail)
        n = avail;
    return CString(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(n)));
}

int CString::Find(char c, int start) const
{
    if (start < 0 || start > GetLength())
        return -1;
    size_t p = m_s.find(c, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* sub, int start) const
{
    if (!sub || start < 0 || start > GetLength())
        return -1;
    size_t p = m_s.find(sub, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char c) const
{
    size_t p = m_s.rfind(c);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

void CString::MakeUpper()
{
    // The cast matters for accented letters, which are negative as plain char and outside what
    // toupper accepts.
    for (auto& ch : m_s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
}

void CString::MakeLower()
{
    for (auto& ch : m_s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
}

char* CString::GetBuffer(int minLength)
{
    // Grows but never shrinks; the added characters are NULs and count in GetLength until
    // ReleaseBuffer.
    if (minLength > GetLength())
        m_s.resize(static_cast<size_t>(minLength));
    return &m_s[0];
}

void CString::ReleaseBuffer(int newLength)
{
    if (newLength < 0)
        newLength = static_cast<int>(std::strlen(m_s.c_str()));
    // The smaller length is taken, so this call can cut the text but not lengthen it.
    m_s.resize(static_cast<size_t>(std::min(newLength, GetLength())));
}

void CRect::NormalizeRect()
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
}

bool CRect::IntersectRect(const RECT& a, const RECT& b) { return ::IntersectRect(this, &a, &b) != FALSE; }

bool CRect::UnionRect(const RECT& a, const RECT& b) { return ::UnionRect(this, &a, &b) != FALSE; }

/*
 * Turns UTF-8 text into the system's ANSI code page by way of UTF-16. Each of the two steps
 * measures first and then fills a buffer of that size. The fixed-buffer variant calls the
 * allocating one only for a leading lead byte; otherwise, and when the conversion fails, it copies
 * its input unchanged.
 */
#include "utf8_ansi.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

int Utf8ToAnsi(const char* utf8, char** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (!utf8)
        return 0;
    // The length -1 counts the terminating zero too, so an empty text measures 1 and 0 means only
    // failure.
    int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (wide <= 0)
        return 0;
    WCHAR* w = (WCHAR*)malloc(sizeof(WCHAR) * (size_t)wide);
    if (!w)
        return 0;
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, w, wide);
    // No best-fit look-alikes ('e' for an accented e on 932): a character
    // without a form of its own becomes the default character.
    int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, -1, nullptr, 0, nullptr, nullptr);
    char* a = bytes > 0 ? (char*)malloc((size_t)bytes) : nullptr;
    if (a)
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, -1, a, bytes, nullptr, nullptr);
    free(w);
    if (!a)
        return 0;
    *out = a;
    return bytes;
}

void CameraTextToAnsi(const char* cameraText, char* text, size_t capacity)
{
    if (!text || capacity == 0)
        return;
    text[0] = 0;
    if (!cameraText)
        return;
    const char* shown = cameraText;
    char* converted = nullptr;
    if (IsDBCSLeadByte((BYTE)cameraText[0]) && Utf8ToAnsi(cameraText, &converted) > 0)
        shown = converted;
    size_t n = strnlen(shown, capacity - 1);
    memcpy(text, shown, n);
    text[n] = 0;
    free(converted);
}

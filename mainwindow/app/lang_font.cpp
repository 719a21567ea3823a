/*
 * Turns a language, a height and a face into a font description, without touching GDI. The symbol
 * face is tested before the language switch, because a text face would replace its pictures with
 * letters.
 */
#include "lang_font.h"

#include <cctype>

namespace {
bool IsWebdings(const char* face)
{
    static const char kName[] = "webdings";
    if (!face)
        return false;
    int i = 0;
    // A shorter face stops here at its own terminator: "Web" fails at index 3, so nothing behind
    // it is read.
    for (; kName[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(face[i])) != kName[i])
            return false;
    return face[i] == 0;
}
}  // namespace

LangFontSpec LangFontFor(int language, int height, const char* face)
{
    LangFontSpec s;
    if (language != 0 && language != 2 && language != 3)
        return s;
    s.create = true;
    if (IsWebdings(face)) {
        s.height = height;
        s.charset = kSymbolCharset;
        s.face = "Webdings";
        return s;
    }
    switch (language) {
    case 0:
        s.height = height - 1;
        s.charset = kHangeulCharset;
        s.face = "Gulim";
        break;
    case 3:
        // A height of 20 becomes 16 here.
        s.height = height - 4;
        s.charset = kShiftJisCharset;
        s.face = "MS Gothic";
        break;
    default:
        s.height = height;
        s.charset = kAnsiCharset;
        s.face = face ? face : "";
        break;
    }
    return s;
}

// The one rule by which every window's fonts follow the active language:
// the height, character set and face a font asked for gets. Pure; any
// thread. ViewerApp::CreateLangFont makes the GDI font from it.
#pragma once

#include <string>

// GDI's character-set numbers.
enum LangCharset { kAnsiCharset = 0, kSymbolCharset = 2, kShiftJisCharset = 128, kHangeulCharset = 129 };

struct LangFontSpec {
    bool create = false;  // false: no font is made (Chinese): the default font draws
    int height = 0;
    int charset = kAnsiCharset;
    std::string face;
};

// language: 0 Korean, 1 Chinese, 2 English, 3 Japanese. "Webdings" (any
// case) keeps its height and gets the symbol set in every language but
// Chinese; Korean fonts are one pixel lower in "Gulim", Japanese ones four
// lower in "MS Gothic".
LangFontSpec LangFontFor(int language, int height, const char* face);

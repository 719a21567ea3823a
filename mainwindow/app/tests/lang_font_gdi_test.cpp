// The language fonts against GDI itself: for each language and face the
// font that ViewerApp::CreateLangFont makes has the height, character set
// and face of the language rule, and the faces that stand in for "Gulim"
// and "MS Gothic" (the test prefix's font replacements) hold every glyph of
// a Hangul and a Kana sample, so that texts never show as boxes.
#include <gtest/gtest.h>

#include <string>

#include "mainwindow/app/viewer_app.h"

namespace {

struct Metrics {
    bool made = false;
    int height = 0;
    int charset = -1;
    std::string face;
    int missingGlyphs = -1;  // of the sample
};

Metrics Measure(ViewerApp& app, int language, int height, const char* face, const wchar_t* sample)
{
    app.config.LanguageIndex = language;
    CFont font;
    Metrics m;
    EXPECT_EQ(&font, app.CreateLangFont(&font, height, FW_NORMAL, ANTIALIASED_QUALITY, DEFAULT_PITCH, face));
    m.made = font.m_hObject != nullptr;
    if (!m.made)
        return m;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, font.m_hObject);
    TEXTMETRICA tm = {};
    ::GetTextMetricsA(dc, &tm);
    m.height = tm.tmHeight;
    m.charset = tm.tmCharSet;
    char name[LF_FACESIZE] = {};
    ::GetTextFaceA(dc, sizeof name, name);
    m.face = name;
    if (sample) {
        WORD glyphs[32];
        const int n = lstrlenW(sample);
        ::GetGlyphIndicesW(dc, sample, n, glyphs, GGI_MARK_NONEXISTING_GLYPHS);
        m.missingGlyphs = 0;
        for (int i = 0; i < n; ++i)
            m.missingGlyphs += glyphs[i] == 0xFFFF;
    }
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return m;
}

const wchar_t kHangul[] = L"\xCE74\xBA54\xB77C \xAC80\xC0C9";  // "camera search"
const wchar_t kKana[] = L"\x30AB\x30E1\x30E9\x691C\x7D22\x3057\x3066";

TEST(LangFont, EachLanguageGetsItsHeightCharsetAndFace)
{
    ViewerApp app(nullptr);
    struct Case {
        int language;
        int height;
        const char* face;
        int wantHeight;
        int wantCharset;
        const char* wantFace;
        const wchar_t* sample;
    } cases[] = {
        {3, 20, "Arial", 16, SHIFTJIS_CHARSET, "MS Gothic", kKana},
        {0, 20, "Arial", 19, HANGEUL_CHARSET, "Gulim", kHangul},
        {2, 20, "Arial", 20, ANSI_CHARSET, "Arial", nullptr},
        {0, 20, "Webdings", 20, SYMBOL_CHARSET, "Webdings", nullptr},
        {2, 20, "Webdings", 20, SYMBOL_CHARSET, "Webdings", nullptr},
        {3, 20, "webdings", 20, SYMBOL_CHARSET, "Webdings", nullptr},
    };
    for (const Case& c : cases) {
        const Metrics m = Measure(app, c.language, c.height, c.face, c.sample);
        ASSERT_TRUE(m.made) << c.language << " " << c.face;
        EXPECT_EQ(c.wantHeight, m.height) << c.language << " " << c.face;
        EXPECT_EQ(c.wantCharset, m.charset) << c.language << " " << c.face;
        EXPECT_EQ(c.wantFace, m.face) << c.language << " " << c.face;
        if (c.sample) {
            EXPECT_EQ(0, m.missingGlyphs) << "glyphs missing in " << m.face;
        }
    }
}

TEST(LangFont, ChineseMakesNoFontSoTheDefaultOneDraws)
{
    ViewerApp app(nullptr);
    for (const char* face : {"Arial", "Webdings"})
        EXPECT_FALSE(Measure(app, 1, 20, face, nullptr).made) << face;
    EXPECT_EQ(nullptr, app.CreateLangFont(nullptr, 20, FW_NORMAL, 0, 0, "Arial"));
}

}  // namespace

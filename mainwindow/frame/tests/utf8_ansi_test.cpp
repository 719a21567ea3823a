// UTF-8 to ANSI against byte values of the code pages' published tables
// (1252 and 932), whichever the test runs under.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>

#include "mainwindow/frame/utf8_ansi.h"

namespace {

std::string Convert(const char* utf8, int* size)
{
    char* out = nullptr;
    *size = Utf8ToAnsi(utf8, &out);
    std::string s = out ? out : "";
    free(out);
    return s;
}

struct Case {
    const char* utf8;
    const char* cp1252;  // null: not converted (the call fails)
    const char* cp932;
};

// "Kan" (U+6F22) has no form in 1252; the code page's default character
// is '?' there.
const Case kCases[] = {
    {"Gate", "Gate", "Gate"},
    {"Caf\xC3\xA9", "Caf\xE9", "Caf?"},
    {"\xE6\xBC\xA2", "?", "\x8A\xBF"},
    {"\xE2\x82\xAC", "\x80", "?"},  // the euro sign
    {"", "", ""},
    {"\xFF\xFE", nullptr, nullptr},  // not UTF-8
    {"\xC3", nullptr, nullptr},      // cut inside a character
};

bool Cp932() { return GetACP() == 932; }

TEST(Utf8ToAnsi, ConvertsToTheCodePageAndReportsTheSize)
{
    ASSERT_TRUE(GetACP() == 1252 || GetACP() == 932) << GetACP();
    for (const Case& c : kCases) {
        const char* want = Cp932() ? c.cp932 : c.cp1252;
        int size = -1;
        std::string got = Convert(c.utf8, &size);
        if (!want) {
            EXPECT_EQ(0, size) << c.utf8;
            continue;
        }
        EXPECT_EQ(want, got) << c.utf8;
        EXPECT_EQ((int)strlen(want) + 1, size) << c.utf8;
    }
}

TEST(Utf8ToAnsi, NullArguments)
{
    char* out = (char*)1;
    EXPECT_EQ(0, Utf8ToAnsi(nullptr, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0, Utf8ToAnsi("x", nullptr));
}

TEST(CameraTextToAnsi, ConvertsOnlyTextsThatBeginWithALeadByte)
{
    char text[8];
    // On a single-byte code page nothing is a lead byte: shown as received.
    // On 932, 0xE6 is a lead byte, so the name is converted; 'C' is not.
    CameraTextToAnsi("\xE6\xBC\xA2", text, sizeof text);
    EXPECT_STREQ(Cp932() ? "\x8A\xBF" : "\xE6\xBC\xA2", text);
    CameraTextToAnsi("Caf\xC3\xA9", text, sizeof text);
    EXPECT_STREQ("Caf\xC3\xA9", text);
    // Cut to the buffer, always terminated.
    CameraTextToAnsi("Camera-0123", text, sizeof text);
    EXPECT_STREQ("Camera-", text);
    CameraTextToAnsi(nullptr, text, sizeof text);
    EXPECT_STREQ("", text);
}

}  // namespace

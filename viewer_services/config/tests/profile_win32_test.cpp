// The store's own text forms against the platform's private-profile
// interface, which is the reference for them: structures, long sections and
// the write of hostile values.
#include "config_format.h"
#include "viewer_config.h"

#include <gtest/gtest.h>

#include <string>

namespace cf = config_format;

namespace {

std::string TestIni(const char* name) {
  char dir[MAX_PATH];
  GetCurrentDirectoryA(sizeof dir, dir);
  std::string path = std::string(dir) + "\\" + name;
  DeleteFileA(path.c_str());
  return path;
}

}  // namespace

TEST(PrivateProfile, RunFormMatchesStructApi) {
  std::string ini = TestIni("profile_struct_test.ini");
  const cf::ScheduleRun runs[] = {{2, 0, 3}, {4, 23, 24}, {2, 0, 24}, {4, 255, 256}};
  for (const auto& run : runs) {
    uint8_t b[6] = {run.type, 0, static_cast<uint8_t>(run.first), static_cast<uint8_t>(run.first >> 8),
                    static_cast<uint8_t>(run.end), static_cast<uint8_t>(run.end >> 8)};
    ASSERT_TRUE(WritePrivateProfileStructA("Cam 0", "0 Rec 00", b, 6, ini.c_str()));
    char text[64];
    GetPrivateProfileStringA("Cam 0", "0 Rec 00", "", text, sizeof text, ini.c_str());
    EXPECT_EQ(text, cf::FormatRun(run));

    // And what the store writes, the platform reads back as the structure.
    ASSERT_TRUE(WritePrivateProfileStringA("Cam 0", "0 Rec 01", cf::FormatRun(run).c_str(), ini.c_str()));
    uint8_t back[6] = {};
    ASSERT_TRUE(GetPrivateProfileStructA("Cam 0", "0 Rec 01", back, 6, ini.c_str()));
    EXPECT_EQ(0, memcmp(b, back, 6));
  }
  DeleteFileA(ini.c_str());
}

TEST(PrivateProfile, LongSectionsReadWholeAndHostileValuesStayOneKey) {
  std::string ini = TestIni("profile_section_test.ini");
  ProfileFile* file = PrivateProfileFile();
  ProfileFile::Entries big;
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 24; ++k)
      big.emplace_back(std::to_string(r) + " Rec " + (k < 10 ? "0" : "") + std::to_string(k),
                       cf::FormatRun({static_cast<uint8_t>(k % 2 ? 4 : 2), static_cast<int16_t>(k),
                                      static_cast<int16_t>(k + 1)}));
  big.emplace_back("Name", "evil\r\nPWD=injected\r\n[Cam 5]\r\nMAC=001122334455");
  ProfileChanges section;
  section.ReplaceSection("Cam 0", big);
  ASSERT_TRUE(file->Write(ini, section));
  ASSERT_TRUE(file->WriteString(ini, "Cam 0", "IP", "127.0.0.1\r\n[Cam 6]"));

  ProfileFile::Entries back;
  ASSERT_TRUE(file->ReadSection(ini, "Cam 0", &back));
  ASSERT_EQ(big.size() + 1, back.size()) << "a section of about 4.6 KB read whole";
  EXPECT_EQ(big[191], back[191]);
  EXPECT_EQ(0u, cf::Find(back, "Name", "").find("evil")) << cf::Find(back, "Name", "");
  EXPECT_EQ("", cf::Find(back, "PWD", ""));
  EXPECT_EQ("", cf::Find(back, "MAC", ""));

  char names[256] = {};
  GetPrivateProfileSectionNamesA(names, sizeof names, ini.c_str());
  EXPECT_STREQ("Cam 0", names);
  EXPECT_EQ('\0', names[6]) << "no second section";
  DeleteFileA(ini.c_str());
}

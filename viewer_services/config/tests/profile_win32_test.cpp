// The store's own text forms against the platform's private-profile
// interface, which is the reference for them: structures, long sections and
// the write of hostile values.
#include "viewer_services/config/config_format.h"
#include "viewer_services/config/viewer_config.h"

#include <gtest/gtest.h>

#include <string>

namespace cf = config_format;

namespace {

// Compares the store's text forms and whole-file writes with the Windows private-profile
// functions, using real files in the current directory. TestIni gives a path with no leftover file
// behind it, PutFile and GetFile move raw bytes past the profile functions, and
// WriteThroughPlatform replays a list of changes with platform calls. A test can thus start two
// files from the same bytes, write one each way and compare the results. Other tests check that a
// refused write leaves the old file intact and that Unicode files are converted.
std::string TestIni(const char* name) {
  char dir[MAX_PATH];
  // The path must be a full one: the profile functions look for a bare file name in the Windows
  // folder.
  GetCurrentDirectoryA(sizeof dir, dir);
  std::string path = std::string(dir) + "\\" + name;
  DeleteFileA(path.c_str());
  return path;
}

}  // namespace

TEST(PrivateProfile, RunFormMatchesStructApi) {
  std::string ini = TestIni("profile_struct_test.ini");
  // The last run needs both bytes of a number and overflows the sum: 04 00 FF 00 00 01 adds up to
  // 0x104, of which only 04 is kept.
  const cf::ScheduleRun runs[] = {{2, 0, 3}, {4, 23, 24}, {2, 0, 24}, {4, 255, 256}};
  for (const auto& run : runs) {
    // The bytes of a structure with a one-byte type, a padding byte and two 16-bit hours, low byte
    // first. The padding is part of the sum, so it has to be zero.
    uint8_t b[6] = {run.type,
                    0,
                    static_cast<uint8_t>(run.first),
                    static_cast<uint8_t>(run.first >> 8),
                    static_cast<uint8_t>(run.end),
                    static_cast<uint8_t>(run.end >> 8)};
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
  // 8 rows of 24 one-hour runs make 192 entries, so index 191 below is "7 Rec 23", the last run.
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 24; ++k)
      big.emplace_back(
          std::to_string(r) + " Rec " + (k < 10 ? "0" : "") + std::to_string(k),
          cf::FormatRun({static_cast<uint8_t>(k % 2 ? 4 : 2), static_cast<int16_t>(k), static_cast<int16_t>(k + 1)}));
  big.emplace_back("Name", "evil\r\nPWD=injected\r\n[Cam 5]\r\nMAC=001122334455");
  ProfileChanges section;
  section.ReplaceSection("Cam 0", big);
  ASSERT_TRUE(file->Write(ini, section));
  ASSERT_TRUE(file->WriteString(ini, "Cam 0", "IP", "127.0.0.1\r\n[Cam 6]"));

  ProfileFile::Entries back;
  ASSERT_TRUE(file->ReadSection(ini, "Cam 0", &back));
  // 192 runs and the name were written as a section; the one extra entry is the IP added by
  // WriteString.
  ASSERT_EQ(big.size() + 1, back.size()) << "a section of about 4.6 KB read whole";
  EXPECT_EQ(big[191], back[191]);
  EXPECT_EQ(0u, cf::Find(back, "Name", "").find("evil")) << cf::Find(back, "Name", "");
  // The default is empty, so this shows that the PWD line inside the name did not become a key of
  // its own.
  EXPECT_EQ("", cf::Find(back, "PWD", ""));
  EXPECT_EQ("", cf::Find(back, "MAC", ""));

  char names[256] = {};
  GetPrivateProfileSectionNamesA(names, sizeof names, ini.c_str());
  EXPECT_STREQ("Cam 0", names);
  // The names come as a list with a NUL after each and one more at the end. "Cam 0" fills 0 to 4
  // and its NUL is at 5, so a second name would start at 6; the string comparison above stops
  // before it.
  EXPECT_EQ('\0', names[6]) << "no second section";
  DeleteFileA(ini.c_str());
}

namespace {

// The same changes through the platform's own key and section writes.
void WriteThroughPlatform(const std::string& ini, const ProfileChanges& changes) {
  for (const ProfileChanges::Change& c : changes.changes()) {
    switch (c.kind) {
      case ProfileChanges::kSetKey:
        WritePrivateProfileStringA(c.section.c_str(), c.key.c_str(), c.value.c_str(), ini.c_str());
        break;
      case ProfileChanges::kDeleteSection:
        // A null key tells the platform to delete the whole section.
        WritePrivateProfileStringA(c.section.c_str(), nullptr, nullptr, ini.c_str());
        break;
      case ProfileChanges::kReplaceSection: {
        std::string block;
        // Each entry ends with a NUL and a further one closes the block. It is added as a char,
        // because appending the literal "\0" would add nothing.
        for (const auto& e : c.entries) block += e.first + "=" + e.second + '\0';
        block += '\0';
        WritePrivateProfileSectionA(c.section.c_str(), block.data(), ini.c_str());
        break;
      }
    }
  }
}

void PutFile(const std::string& path, const std::string& bytes) {
  DeleteFileA(path.c_str());
  // Empty text means no file at all, so the "new file" case starts from a missing file and not
  // from one of zero bytes.
  if (bytes.empty()) return;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A fatal assertion leaves only this helper, not the test that called it, and it compiles only
  // in a function returning void.
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  DWORD put = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(h);
}

std::string GetFile(const std::string& path) {
  std::string out;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The marker keeps a missing file apart from an empty one, which gives an empty string.
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

}  // namespace

TEST(PrivateProfile, WholeFileWriteLeavesWhatThePlatformsWritesLeave) {
  const std::string ours = TestIni("profile_ours.ini"), platform = TestIni("profile_platform.ini");
  ProfileChanges save;  // a save of a store that holds one camera
  // Slot 1 has a key with an empty value, which must still be written as a line.
  save.ReplaceSection("Layout", {{"0", "00AABBCCDD01"}, {"1", ""}});
  save.SetKey("General", "Layout", "1");
  save.SetKey("General", "ConnCamCount", "1");
  save.SetKey("General", "Storage2", "500000000000");
  save.ReplaceSection("Cam 0", {{"IP", "127.0.0.20"}, {"MAC", "00AABBCCDD01"}, {"0 RecCount", "0"}});
  ProfileChanges removal;
  removal.DeleteSection("Cam 1");
  removal.SetKey("General", "ConnCamCount", "1");
  ProfileChanges slot;
  // The lower-case name is deliberate: in the last case it has to find [Layout] and replace 5=old,
  // while the hand-written file has no such section and gets a new one.
  slot.SetKey("layout", "5", "00AABBCCDD01");

  // Mixes what an editor may leave: blanks around '=', a leading tab, notes, blank lines, bare LF
  // line ends, a line without '=' and a lower-case section name.
  const std::string hand =
      "; written by hand\r\n"
      "\r\n"
      "[general]\r\n"
      "ConnCamCount = 2\r\n"
      "\tRotationInterval=15  \r\n"
      "; a note\r\n"
      "Extra=keep me\r\n"
      "\r\n"
      "[Cam 1]\r\n"
      "MAC=00AABBCCDD02\r\n"
      "[Custom]\n"
      "foo=bar\n"
      "novalue\n"
      "[Cam 0]\r\n"
      "MAC=00AABBCCDD01\r\n"
      "PWD=kept?\r\n";
  struct Case {
    const char* what;
    std::string start;
    const ProfileChanges* changes;
  } cases[] = {
      {"new file, save", "", &save},
      {"hand-written file, save", hand, &save},
      {"hand-written file, removal", hand, &removal},
      {"hand-written file, layout slot", hand, &slot},
      {"odd headers and line ends", "[ General ]\r\nConnCamCount=3\r[Cam 1] old\nMAC=00AABBCCDD02\r\n[bad\r\nx=y\r\n",
       &removal},
      {"text before the first section", "top=1\r\nnovalue\r\n[Layout]\r\n5=old\r\n", &slot},
  };
  for (const Case& c : cases) {
    PutFile(ours, c.start);
    PutFile(platform, c.start);
    ASSERT_TRUE(PrivateProfileFile()->Write(ours, *c.changes)) << c.what;
    WriteThroughPlatform(platform, *c.changes);
    // No expected text is written here; the platform's file is the reference. The comparison is by
    // bytes, so blanks, empty lines and line ends count too.
    EXPECT_EQ(GetFile(platform), GetFile(ours)) << c.what;
  }
  DeleteFileA(ours.c_str());
  DeleteFileA(platform.c_str());
}

TEST(PrivateProfile, EachWholeFileWriteIsReadBackAtOnce) {
  // The platform caches profile files; a file replaced by a move must never
  // be read from that cache, also when the writes come faster than the file
  // system's clock ticks and every version has the same size.
  const std::string ini = TestIni("profile_reread.ini");
  for (int i = 0; i < 300; ++i) {
    char value[16];
    // Three digits for 0 to 299 keep the file size constant, so a stale copy cannot be told by its
    // size.
    std::snprintf(value, sizeof value, "%03d", i);
    ASSERT_TRUE(PrivateProfileFile()->WriteString(ini, "General", "RotationInterval", value));
    char back[16] = {};
    // Read with the platform call itself, since it is the platform's cache that could return the
    // previous value.
    GetPrivateProfileStringA("General", "RotationInterval", "", back, sizeof back, ini.c_str());
    ASSERT_STREQ(value, back) << "write " << i;
  }
  DeleteFileA(ini.c_str());
}

TEST(PrivateProfile, AFileThatCannotBeReplacedIsLeftAsItWas) {
  // A write puts its text in this neighbouring file before the move, so a refused write must also
  // clear it away.
  const std::string ini = TestIni("profile_kept.ini"), fresh = ini + ".new";
  const std::string old = "[General]\r\nConnCamCount=16\r\n";
  ProfileChanges change;
  change.SetKey("General", "ConnCamCount", "0");

  // Read-only: the platform refuses to replace it on Windows; here too.
  PutFile(ini, old);
  ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(PrivateProfileFile()->Write(ini, change));
  // Back to normal before going on: a read-only file could neither be opened for writing below nor
  // deleted at the end.
  SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(old, GetFile(ini));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(fresh.c_str())) << "no new file left";

  // Held open by another program without sharing: it cannot be read whole,
  // so it is not replaced by a text built from nothing.
  HANDLE held = CreateFileA(ini.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_FALSE(PrivateProfileFile()->Write(ini, change));
  // Close before reading: the handle shares nothing, so GetFile could not open the file and would
  // return its marker.
  CloseHandle(held);
  EXPECT_EQ(old, GetFile(ini));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(fresh.c_str()));

  // A folder that does not exist: nothing to write into.
  EXPECT_FALSE(PrivateProfileFile()->Write(TestIni("no such folder\\x.ini"), change));
  DeleteFileA(ini.c_str());
}

TEST(PrivateProfile, UnicodeFileKeepsItsCamerasWhenWritten) {
  // A file saved as Unicode by an editor reads through the platform; the
  // write converts it to the code page instead of treating it as bytes.
  const std::string ini = TestIni("profile_unicode.ini");
  const std::string text = "[General]\r\nConnCamCount=1\r\n[Cam 0]\r\nMAC=00AABBCCDD01\r\nName=Gate\r\n";
  std::string le = "\xFF\xFE", be = "\xFE\xFF", utf8 = "\xEF\xBB\xBF" + text;
  // The text is plain ASCII, so each UTF-16 unit is the character and a zero byte; only their
  // order differs between the two forms.
  for (char c : text) {
    le += c;
    le += '\0';
    be += '\0';
    be += c;
  }
  const std::pair<const char*, std::string> files[] = {{"UTF-16LE", le}, {"UTF-16BE", be}, {"UTF-8", utf8}};
  for (const auto& f : files) {
    PutFile(ini, f.second);
    // Changing one key forces the whole file through the conversion, including the camera section
    // that the change does not touch.
    ASSERT_TRUE(PrivateProfileFile()->WriteString(ini, "General", "Layout", "4")) << f.first;
    // The result has no byte order mark and one byte per character, and the new key follows the
    // last one of its section.
    EXPECT_EQ("[General]\r\nConnCamCount=1\r\nLayout=4\r\n[Cam 0]\r\nMAC=00AABBCCDD01\r\nName=Gate\r\n", GetFile(ini))
        << f.first;
    EXPECT_EQ("00AABBCCDD01", PrivateProfileFile()->ReadString(ini, "Cam 0", "MAC", "")) << f.first;
  }
  DeleteFileA(ini.c_str());
}

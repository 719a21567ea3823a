// File forms without file access: schedule runs, the structure form,
// enciphered credentials, camera sections written by hand, holiday records,
// 64-bit quotas.
#include "viewer_services/config/config_format.h"
#include "viewer_services/crypto/credential_cipher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace cf = config_format;

namespace {

// Checks the text forms of the configuration store in memory, comparing them with texts and values
// written out by hand. Several tests run a formatter and its parser on the same value, then give
// the parser damaged input and check what is kept, cut or dropped. The credential tests share a
// key path held outside them: TestKey writes a key file and points the cipher at it, and its
// destructor removes the file and clears the path. A TestKey must therefore outlive every cipher
// call that needs its key.
class TestKey {
 public:
  explicit TestKey(const char* text) {
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before the path is handed over.
    std::ofstream(path_, std::ios::binary) << text;
    CredentialKeySetPath(path_);
  }
  ~TestKey() {
    std::remove(path_);
    CredentialKeySetPath("");
  }

 private:
  const char* path_ = "config_format_test_key.txt";
};

// The stored texts expected in the credential test hold for this key only; change one and the
// others must be made again.
const char kTestKey[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

}  // namespace

TEST(ScheduleRuns, RowCutIntoRunsAndBack) {
  uint8_t row[kScheduleHours] = {2, 2, 4, 4};
  row[23] = 2;
  // Hours 0-1, 2-3 and 23 give one run each, with the end hour exclusive. The zeros in hours 4 to
  // 22 give no run, hence three.
  auto runs = cf::RowToRuns(row);
  ASSERT_EQ(3u, runs.size());
  const int want[3][3] = {{2, 0, 2}, {4, 2, 4}, {2, 23, 24}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(want[i][0], runs[i].type);
    EXPECT_EQ(want[i][1], runs[i].first);
    EXPECT_EQ(want[i][2], runs[i].end);
  }
  // The structure form: six bytes in hex, then their sum.
  EXPECT_EQ("02000000030005", cf::FormatRun({2, 0, 3}));
  // Numbers are stored low byte first: 04 00, 17 00 (23), 18 00 (24), and 04 + 17 + 18 = 33 in
  // hex.
  EXPECT_EQ("04001700180033", cf::FormatRun({4, 23, 24}));
  cf::ScheduleRun r;
  ASSERT_TRUE(cf::ParseRun("04001700180033", &r));
  EXPECT_EQ(23, r.first);
  // In turn: a sum of 06 where 02 + 03 is 05, no sum byte, one byte too many, and a digit that is
  // not hex.
  for (const char* bad : {"02000000030006", "020000000300", "0200000003000500", "0200000003000G"})
    EXPECT_FALSE(cf::ParseRun(bad, &r)) << bad;
}

TEST(Credentials, StoredTextsMatchOpenssl) {
  TestKey key(kTestKey);
  std::string id_text, pwd_text;
  ASSERT_TRUE(cf::EncipherCredentials("admin", "1234", &id_text, &pwd_text));
  // The exact comparison needs enciphering to be repeatable: the same key and text must give the
  // same stored text.
  EXPECT_EQ("bn65eunxkx7jEcYLygTa0h==", id_text);
  EXPECT_EQ("xBAU6kSui87TnzMidBq8iM==", pwd_text);
  std::string id, pwd;
  ASSERT_TRUE(cf::DecipherCredentials(id_text, pwd_text, &id, &pwd));
  EXPECT_EQ("admin", id);
  EXPECT_EQ("1234", pwd);

  // Stored texts that are not one enciphered block give no credentials,
  // never the text itself or bytes of a partial decode.
  const char* bad[][2] = {{"admin", "1234"},
                          {"bn21wodjlw1oArVUbjNl6w=", "xBAU6kSui87TnzMidBq8iM=="},
                          {"bn65eunxkx7jEcYLygTa0h==", "xBSR0jMux02SlyNxkXu6t==="},
                          {"bn21wodjlw1oArVUbjNl6!==", "xBAU6kSui87TnzMidBq8iM=="},
                          {"", ""}};
  // The call still returns true for these, so its result does not tell whether the texts were
  // valid. One bad text blanks both outputs, as the rows with a single damaged half show. In the
  // first round id and pwd still hold the values deciphered above, which proves that they are
  // cleared.
  for (auto& b : bad) {
    ASSERT_TRUE(cf::DecipherCredentials(b[0], b[1], &id, &pwd));
    EXPECT_EQ("", id) << b[0];
    EXPECT_EQ("", pwd) << b[1];
  }
}

TEST(Credentials, NoKeyNoTexts) {
  CredentialKeySetPath("");
  // The preset values show how the two failures differ: enciphering leaves its outputs untouched,
  // deciphering empties them.
  std::string id_text = "old", pwd_text = "old", id = "x", pwd = "x";
  EXPECT_FALSE(cf::EncipherCredentials("admin", "1234", &id_text, &pwd_text));
  EXPECT_EQ("old", id_text);
  EXPECT_EQ("old", pwd_text);
  EXPECT_FALSE(cf::DecipherCredentials("bn65eunxkx7jEcYLygTa0h==", "xBAU6kSui87TnzMidBq8iM==", &id, &pwd));
  EXPECT_EQ("", id);
  EXPECT_EQ("", pwd);
}

TEST(CameraSection, HandWrittenSectionLoadsWithChecks) {
  cf::Entries e = {
      {"ip", "127.0.0.20"},  // keys are found ignoring case
      {"MAC", "00aabbccdd01"},        {"Port", "6000"},     {"Name", "Lobby"}, {"0 RecCount", "4"},
      {"0 Rec 00", "02000000030005"},  // {2,0,3}
      {"0 Rec 01", "03000300050008"},  // type 3: not a recording type
      {"0 Rec 02", "04000600050000"},  // bad checksum
      {"0 Rec 03", "0400170020003B"},  // {4,23,32}: cut at hour 24
      {"1 RecCount", "1000000000"},    // hostile count
      {"1 Rec 00", "04000500050009"},  // empty run
      {"PreRectime", "99"},           {"PostRectime", "2"},
  };
  CameraRecord cam;
  std::string id, pwd;
  ASSERT_TRUE(cf::ParseCameraSection(e, &cam, &id, &pwd));
  EXPECT_EQ("127.0.0.20", cam.IP);
  EXPECT_EQ("00AABBCCDD01", cam.MAC);
  EXPECT_EQ(6000, cam.Port);
  // The section has no HTTP port, so the record's default must remain.
  EXPECT_EQ(80, cam.HTTPPort);
  uint8_t row0[kScheduleHours] = {2, 2, 2};
  // Only the last cell comes from "0 Rec 03": its sum is right (04 + 17 + 20 = 3B in hex), and the
  // run from 23 to 32 is clipped to end at 24.
  row0[23] = 4;
  EXPECT_EQ(0, std::memcmp(row0, cam.Schedule[0], kScheduleHours));
  for (int h = 0; h < kScheduleHours; ++h) EXPECT_EQ(0, cam.Schedule[1][h]);
  // Times out of range are moved to the nearest limit, not replaced by a default: 99 drops to 20,
  // and 2 rises to 10.
  EXPECT_EQ(20, cam.PreRectime);
  EXPECT_EQ(10, cam.PostRectime);

  // The MAC decides whether a section counts as a camera. Empty, not hex, and 11 digits instead of
  // 12 all make the parse fail.
  for (const char* mac : {"", "..\\..\\x", "00aabbccdd0"}) {
    cf::Entries m = {{"MAC", mac}};
    EXPECT_FALSE(cf::ParseCameraSection(m, &cam, &id, &pwd)) << mac;
  }
}

TEST(CameraSection, HostileTextsStayOneValue) {
  CameraRecord cam;
  cam.MAC = "00AABBCCDD01";
  cam.Name = "evil\r\nPWD=injected\r\n[Cam 5]\r\nMAC=001122334455";
  cam.Name.push_back('\0');
  cam.Name += "tail";
  for (const auto& kv : cf::CameraSection(cam, "", "")) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would fail
    // the comparison.
    for (char c : kv.second) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << kv.first;
  }
  // Each control character becomes one space, so CR LF gives two. The text after the embedded NUL
  // must survive as well.
  EXPECT_EQ("evil  PWD=injected  [Cam 5]  MAC=001122334455 tail", ProfileSafeValue(cam.Name));
}

TEST(HolidayFile, UntrustedCountAndShortFiles) {
  std::vector<HolidayEntry> list = {{0, 0, 2026, 10, 26}, {1, 0, 2027, 0, 0}, {2, 0, 2026, 12, 0}};
  std::vector<uint8_t> bytes = FormatHolidayFile(list);
  ASSERT_EQ(4u + 3 * 8, bytes.size());
  // A 32-bit count of 3, then the first entry in eight bytes. The year is stored low byte first:
  // 2026 is 0x07EA, so EA 07.
  const uint8_t first[12] = {3, 0, 0, 0, 0, 0, 0xea, 0x07, 10, 0, 26, 0};
  EXPECT_EQ(0, std::memcmp(first, bytes.data(), sizeof first));

  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    size_t entries;
    bool complete;
  };
  // The count claims 4294967295 entries but 24 bytes follow, so the parser must go by the bytes
  // present: 24 / 8 = 3 entries, reported as incomplete.
  std::vector<uint8_t> huge = bytes;
  huge[0] = huge[1] = huge[2] = huge[3] = 0xff;
  // 25 bytes remain, 21 of them after the count, which is two whole entries and a piece that must
  // be dropped.
  std::vector<uint8_t> torn(bytes.begin(), bytes.end() - 3);
  const Case cases[] = {
      {"whole", bytes, 3, true}, {"count says 4G", huge, 3, false},    {"last entry torn", torn, 2, false},
      {"empty", {}, 0, true},    {"three bytes", {1, 0, 0}, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<HolidayEntry> got;
    // For the empty case data() may be null, so the parser has to accept a null pointer with size
    // 0.
    EXPECT_EQ(c.complete, ParseHolidayFile(c.data.data(), c.data.size(), &got)) << c.what;
    ASSERT_EQ(c.entries, got.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(list[i].type, got[i].type);
      EXPECT_EQ(list[i].year, got[i].year);
      EXPECT_EQ(list[i].month, got[i].month);
      EXPECT_EQ(list[i].day, got[i].day);
    }
  }
}

TEST(Quotas, SixtyFourBitsBothWays) {
  struct Case {
    uint64_t value;
    const char* text;
  };
  const Case cases[] = {{500000000000ull, "500000000000"}, {0, "0"}, {18446744073709551615ull, "18446744073709551615"}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, cf::FormatU64(c.value));
    EXPECT_EQ(c.value, cf::ParseU64(c.text));
  }
  // One more than the largest 64-bit value gives 0, the same as text that is no number; ParseInt
  // below stops at its limit instead.
  EXPECT_EQ(0u, cf::ParseU64("18446744073709551616"));
  EXPECT_EQ(0u, cf::ParseU64("junk"));
  // Leading blanks and trailing text are ignored; the default is used only when no number is
  // found.
  EXPECT_EQ(-5, cf::ParseInt("  -5x", 7));
  EXPECT_EQ(7, cf::ParseInt("x", 7));
  EXPECT_EQ(2147483647, cf::ParseInt("99999999999", 7));
}

TEST(Language, LocaleIdentifiers) {
  struct Case {
    const char* id;
    int lang;
  };
  // The match is case-sensitive: "0c04" is Chinese, while "0C04" falls through to English like any
  // identifier not listed.
  const Case cases[] = {{"0412", kLangKorean},  {"0404", kLangChinese}, {"0804", kLangChinese},
                        {"0c04", kLangChinese}, {"1004", kLangChinese}, {"0411", kLangJapanese},
                        {"0409", kLangEnglish}, {"0C04", kLangEnglish}, {"", kLangEnglish}};
  for (const Case& c : cases) EXPECT_EQ(c.lang, LanguageOfLocaleId(c.id)) << c.id;
  EXPECT_STREQ("Lumivexlang_kr.ini", LanguageFileName(kLangKorean));
  EXPECT_STREQ("Lumivexlang_jp.ini", LanguageFileName(kLangJapanese));
}

TEST(WholeFile, ChangesAppliedToTheText) {
  // The cases the platform's own writes cannot show (they are compared with
  // it in profile_win32_test): a section named twice, hostile values, and
  // several changes of one save on the same key.
  ProfileChanges replace_dup;
  replace_dup.ReplaceSection("cam 1", {{"MAC", "00AABBCCDD03"}});
  ProfileChanges delete_dup;
  delete_dup.DeleteSection("Cam 1");
  ProfileChanges hostile;
  hostile.SetKey("Cam 0", "Name", "evil\r\nPWD=x\r\n[Cam 5]");
  hostile.ReplaceSection("Cam 1", {{"Name", "a\nMAC=001122334455"}});
  ProfileChanges twice;
  twice.SetKey("General", "ConnCamCount", "3");
  twice.SetKey("General", "ConnCamCount", "2");
  // The file has no such section, so this deletion must change nothing.
  twice.DeleteSection("Cam 9");

  const std::string dup = "[Cam 1]\r\nMAC=00AABBCCDD01\r\n[General]\r\nX=1\r\n[CAM 1]\r\nMAC=00AABBCCDD02\r\n";
  struct Case {
    const char* what;
    std::string start;
    const ProfileChanges* changes;
    std::string want;
  } cases[] = {
      {"a section named twice is replaced once", dup, &replace_dup,
       "[Cam 1]\r\nMAC=00AABBCCDD03\r\n[General]\r\nX=1\r\n"},
      {"and deleted with its twin, which would show next", dup, &delete_dup, "[General]\r\nX=1\r\n"},
      {"hostile values stay one value each", "", &hostile,
       "[Cam 0]\r\nName=evil  PWD=x  [Cam 5]\r\n[Cam 1]\r\nName=a MAC=001122334455\r\n"},
      {"the last change of a key wins", "[General]\r\nConnCamCount=16\r\n", &twice, "[General]\r\nConnCamCount=2\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, cf::ApplyProfileChanges(c.start, *c.changes)) << c.what;
}

// The list's row order, its "N" rule and the copy handed over by the browse
// thread.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "iputility/camera_rows.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareRowTexts, ByteByByteUnsignedAndCutAt255) {
  std::string longA(255, 'x'), longB(255, 'x');
  longA += "a";
  longB += "b";
  struct {
    const char *a, *b;
    int ascending;  // sign for ascending order
  } cases[] = {
      {"127.0.0.10", "127.0.0.9", -1},  // text, not numbers
      {"127.0.0.9", "127.0.0.9", 0},
      {"Cam-01", "Cam-02", -1},
      {"cam", "Cam", 1},      // no case folding
      {"Cam", "Cam-01", -1},  // a prefix first
      {"", "A", -1},
      {"\xE9t\xE9", "zoo", 1},            // bytes above 127 are large, not negative
      {longA.c_str(), longB.c_str(), 0},  // only the first 255 characters count
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.ascending, Sign(CompareRowTexts(c.a, c.b, true))) << c.a << " / " << c.b;
    EXPECT_EQ(-c.ascending, Sign(CompareRowTexts(c.a, c.b, false))) << c.a << " / " << c.b;
  }
}

TEST(SortOrder, ClicksOnHeaders) {
  SortOrder s;  // Name ascending at start
  struct {
    int click, column;
    bool ascending;
  } steps[] = {
      {1, 1, false},                // the first click on Name sorts descending
      {1, 1, true},  {2, 2, true},  // another header: ascending
      {2, 2, false},                // the same again: descending
      {5, 5, true},  {1, 1, true},
  };
  for (auto& st : steps) {
    s.Click(st.click);
    EXPECT_EQ(st.column, s.column);
    EXPECT_EQ(st.ascending, s.ascending) << "after a click on " << st.click;
  }
}

// The list's 10-second ticks at t = 10 s, 20 s, ...: the tick that clears
// a camera's "N".
uint64_t ClearingTick(uint64_t firstSeen) {
  for (uint64_t tick = kNewMarkTimerMs;; tick += kNewMarkTimerMs)
    if (NewMarkExpired(firstSeen, tick)) return tick;
}

TEST(NewMark, ClearedAtTheFirstTickMoreThan30SecondsAfterTheFirstFullAnswer) {
  struct {
    uint64_t firstSeen, tick;
  } cases[] = {
      {5000, 40000},   // 35 s at the 40 s tick; 25 s at 30 s is too early
      {10000, 50000},  // exactly 30 s at 40 s is not more than 30 s
      {9999, 40000},   // 30.001 s
      {0, 40000},     {31000, 70000},
  };
  for (auto& c : cases) EXPECT_EQ(c.tick, ClearingTick(c.firstSeen)) << c.firstSeen;
  // A clock reading before the first answer never clears it.
  EXPECT_FALSE(NewMarkExpired(50000, 40000));
}

TEST(DeviceAnswer, CopiesTheShownFieldsAndKeepsTheRecordAsIdentity) {
  DeviceRecord r;
  memset(&r, 0, sizeof r);
  strcpy(r.instanceName, "Gate");
  strcpy(r.ipText, "127.0.0.20");
  strcpy(r.macText, "02A5C3000001");
  strcpy(r.firmware, "1.02.03");
  r.httpPort = 8080;
  r.dhcp = 1;
  r.addressOnly = 0;
  r.firstSeen = 1234;
  DeviceAnswer a;
  memset(&a, 0x55, sizeof a);
  CopyDeviceAnswer(r, 7, AnswerAction::kUpdateRow, &a);
  EXPECT_EQ(&r, a.record);
  EXPECT_EQ(7u, a.generation);
  EXPECT_EQ(AnswerAction::kUpdateRow, a.action);
  EXPECT_STREQ("Gate", a.name);
  EXPECT_STREQ("127.0.0.20", a.ip);
  EXPECT_STREQ("02A5C3000001", a.mac);
  EXPECT_STREQ("1.02.03", a.firmware);
  EXPECT_EQ(8080, a.httpPort);
  EXPECT_EQ(1, a.dhcp);
  EXPECT_EQ(0, a.addressOnly);
  EXPECT_EQ(1234u, a.firstSeen);
}

TEST(HomePage, PortEightyWithoutAnHttpRecord) {
  char url[64];
  HomePageUrl("127.0.0.20", 0, url, sizeof url);
  EXPECT_STREQ("http://127.0.0.20:80", url);
  HomePageUrl("192.0.2.7", 8080, url, sizeof url);
  EXPECT_STREQ("http://192.0.2.7:8080", url);
}

}  // namespace

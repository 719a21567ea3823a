// The log over the real configuration store: a connected camera's events go
// to its folder, a key nobody has writes nothing.
#include "viewer_services/eventlog/event_log.h"
#include "viewer_services/recording/record_store.h"
#include "viewer_services/config/viewer_config.h"

#include <gtest/gtest.h>

#include <string>

TEST(ConfigLogHost, CamerasComeFromTheConfiguration) {
  ASSERT_TRUE(CreateFolder("C:\\logcfg", false));
  ViewerConfig config;
  config.IniPath = "C:\\logcfg\\NVRConfigData.ini";
  CameraRecord cam;
  cam.MAC = "00aabbccdd01";
  cam.Name = "Front door";
  cam.IP = "10.0.0.21";
  int key = config.AddConnectedCamera(cam);
  ASSERT_GE(key, 0);
  std::unique_ptr<EventLogHost> host = MakeConfigLogHost(&config);
  EventLog log(host.get());
  log.Init("C:\\logcfg");
  ASSERT_EQ(log.cameras().size(), 1u);
  EXPECT_STREQ(log.cameras()[0].key, "00AABBCCDD01");
  EXPECT_STREQ(log.cameras()[0].name, "Front door");
  log.WriteLog(kEventMotionDetected, key, 0);
  // No camera was added under key + 1, so this write must leave no entry. The count of 1 below
  // checks both writes at once, because the load takes the system log and every table camera.
  log.WriteLog(kEventMotionDetected, key + 1, 0);
  log.LoadDay(static_cast<uint32_t>(LocalMidnight(host->Now())), 0xFFFFFFFFu, nullptr);
  ASSERT_EQ(log.GetEntryCount(), 1);
  EXPECT_EQ(log.EventText(log.entries()[0].entry, true), "Motion Detected");
}

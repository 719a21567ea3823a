// The event log's view of the viewer: cameras and texts from the
// configuration store, the system clock.
#include "viewer_services/eventlog/event_log.h"

#include "viewer_services/config/viewer_config.h"

namespace {

class ConfigLogHost : public EventLogHost {
 public:
  explicit ConfigLogHost(ViewerConfig* config) : config_(config) {}
  bool FindCamera(int key, LogCamera* out) override {
    const CameraRecord* cam = config_->FindCameraByKey(key);
    if (!cam) return false;
    out->mac = cam->MAC;
    out->name = cam->Name;
    out->ip = cam->IP;
    return true;
  }
  std::string GetText(const char* section, const char* key, const char* default_text) override {
    return config_->GetLangString(section, key, default_text);
  }
  time_t Now() override { return std::time(nullptr); }

 private:
  ViewerConfig* config_;
};

}  // namespace

std::unique_ptr<EventLogHost> MakeConfigLogHost(ViewerConfig* config) {
  return std::unique_ptr<EventLogHost>(new ConfigLogHost(config));
}

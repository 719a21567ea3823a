// Fuzzes the parsers that read what files hand the store: camera sections
// (as key=value lines), the holiday file, the credential key file, and the
// whole configuration file as a save rewrites it.
#include "viewer_services/config/config_format.h"
#include "viewer_services/crypto/credential_cipher.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<HolidayEntry> holidays;
  ParseHolidayFile(data, size, &holidays);
  if (holidays.size() > kHolidayFileMaxEntries) __builtin_trap();

  uint8_t area[32];
  CredentialKeyParse(reinterpret_cast<const char*>(data), size, area);

  config_format::Entries entries;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    size_t eq = line.find('=');
    if (eq != std::string::npos) entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    pos = nl + 1;
  }
  CameraRecord cam;
  std::string id, pwd;
  if (config_format::ParseCameraSection(entries, &cam, &id, &pwd)) {
    for (int r = 0; r < kScheduleRows; ++r)
      for (int h = 0; h < kScheduleHours; ++h)
        if (cam.Schedule[r][h] != 0 && cam.Schedule[r][h] != 2 && cam.Schedule[r][h] != 4) __builtin_trap();
    if (cam.PreRectime > 20 || cam.PostRectime < 10 || cam.PostRectime > 20) __builtin_trap();
    // Whatever was read, writing it back yields lines without line breaks.
    for (const auto& kv : config_format::CameraSection(cam, id, pwd))
      if (kv.second.find_first_of("\r\n", 0) != std::string::npos) __builtin_trap();
  }
  // A save over any file: the text it leaves is in its final form (writing
  // nothing, or the same save again, changes no byte) and holds the section
  // it wrote.
  ProfileChanges save;
  save.SetKey("General", "ConnCamCount", "1");
  save.ReplaceSection("Cam 0", {{"MAC", "00AABBCCDD01"}});
  save.DeleteSection("Cam 1");
  const std::string saved = config_format::ApplyProfileChanges(text, save);
  if (config_format::ApplyProfileChanges(saved, ProfileChanges()) != saved) __builtin_trap();
  if (config_format::ApplyProfileChanges(saved, save) != saved) __builtin_trap();
  if (saved.find("]\r\nMAC=00AABBCCDD01\r\n") == std::string::npos) __builtin_trap();
  return 0;
}

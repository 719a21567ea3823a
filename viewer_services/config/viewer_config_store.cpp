// The in-memory configuration store: camera lists, key allocation, layout
// slots. The file changes of one operation are collected under the list
// lock and written in one step through the store's ProfileFile after the
// lock is released, so presenter threads never wait for the disk.
#include "viewer_config.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The sizes are compared first so that the loop may index b with a's length. The casts to unsigned
// char are needed because tolower is undefined for negative char values.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The MAC a caller names, in the store's form when it is a valid MAC.
std::string LookupMac(const std::string& mac) {
  // Text that NormalizeMac refuses comes back unchanged, which lets FindDiscoveredCamera pass an
  // IP through here and simply get no MAC match.
  std::string norm;
  return NormalizeMac(mac, &norm) ? norm : mac;
}

// Key 3 gives "Cam 3". The section follows the key and not the list position, so removing one
// camera does not rename the sections of the others.
std::string SectionName(int key) {
  char name[32];
  std::snprintf(name, sizeof name, "Cam %d", key);
  return name;
}

// The identity that CopyConfigFrom matches records by.
std::string Identity(const CameraRecord& cam) { return cam.MAC.empty() ? "@" + cam.FolderKey() : cam.MAC; }

}  // namespace

// Cuts the text to size - 1 bytes and always terminates it: ten characters copied into an 8-byte
// field leave seven and the zero. A size of 0 writes nothing, since there is no room even for the
// terminator.
void CopyTextField(char* field, size_t size, const std::string& text) {
  if (size == 0) return;
  size_t n = std::min(size - 1, text.size());
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// ---- ProfileChanges ----------------------------------------------------------

void ProfileChanges::SetKey(const std::string& section, const std::string& key, const std::string& value) {
  // Changes are only queued, in call order; nothing reaches the file until the list is handed to
  // ProfileFile::Write.
  changes_.push_back({kSetKey, section, key, value, {}});
}

void ProfileChanges::ReplaceSection(const std::string& section, Entries entries) {
  changes_.push_back({kReplaceSection, section, std::string(), std::string(), std::move(entries)});
}

void ProfileChanges::DeleteSection(const std::string& section) {
  changes_.push_back({kDeleteSection, section, std::string(), std::string(), {}});
}

// A single value takes the same route as a larger operation, as a list with one change.
bool ProfileFile::WriteString(const std::string& path, const char* section, const char* key, const std::string& value) {
  ProfileChanges changes;
  changes.SetKey(section, key, value);
  return Write(path, changes);
}

// ---- CameraRecord ----------------------------------------------------------

CameraRecord& CameraRecord::operator=(const CameraRecord& other) {
  if (this == &other) return *this;
  // PauseTime and Flags are left out of this list, so the target keeps its own values through an
  // assignment; CopyConfigFrom relies on that for live records. A new field is copied only once it
  // is added here.
  ID = other.ID;
  PWD = other.PWD;
  IP = other.IP;
  Port = other.Port;
  HTTPPort = other.HTTPPort;
  Firmware = other.Firmware;
  Model = other.Model;
  MAC = other.MAC;
  Name = other.Name;
  Resolution = other.Resolution;
  std::memcpy(Schedule, other.Schedule, sizeof Schedule);
  PreRectime = other.PreRectime;
  PostRectime = other.PostRectime;
  StatusText = other.StatusText;
  Connected = other.Connected;
  Key = other.Key;
  return *this;
}

// A cell outside the table reads as RecordNone, so callers need not check row and hour first.
RecordType CameraRecord::GetScheduleCell(int row, int hour) const {
  if (row < 0 || row >= kScheduleRows || hour < 0 || hour >= kScheduleHours) return RecordNone;
  return static_cast<RecordType>(Schedule[row][hour]);
}

// StatusText, PauseTime and Flags do not count as a difference, but Connected and Key do.
// IsSameConfig therefore reports a changed connection as a changed configuration.
bool CameraRecord::IsDifferent(const CameraRecord& o) const {
  return Connected != o.Connected || Key != o.Key || IP != o.IP || Port != o.Port || HTTPPort != o.HTTPPort ||
         MAC != o.MAC || Firmware != o.Firmware || Model != o.Model || ID != o.ID || PWD != o.PWD || Name != o.Name ||
         Resolution != o.Resolution || std::memcmp(Schedule, o.Schedule, sizeof Schedule) != 0 ||
         PostRectime != o.PostRectime || PreRectime != o.PreRectime;
}

// A camera without a MAC is named by its IP and port, so port 80 adds ":80" to the IP.
// FindCameraByAddress builds the same form.
std::string CameraRecord::FolderKey() const {
  if (!MAC.empty()) return MAC;
  char buf[64];
  std::snprintf(buf, sizeof buf, ":%d", Port);
  return IP + buf;
}

// ---- NVRConfigData ---------------------------------------------------------

NVRConfigData::NVRConfigData() : profile_(PrivateProfileFile()) {}

NVRConfigData::~NVRConfigData() = default;

// The caller holds lock_. Negative keys are refused before the search, so a record that still has
// a negative key cannot be found by it.
int NVRConfigData::IndexOfKeyLocked(int key) const {
  if (key < 0) return -1;
  for (size_t i = 0; i < cameras_.size(); ++i)
    if (cameras_[i]->Key == key) return static_cast<int>(i);
  return -1;
}

// The caller holds lock_ and passes the normalized form, because the comparison is exact. An empty
// text must not match, or it would find the first camera that has no MAC.
int NVRConfigData::IndexOfMacLocked(const std::string& mac) const {
  if (mac.empty()) return -1;
  for (size_t i = 0; i < cameras_.size(); ++i)
    if (cameras_[i]->MAC == mac) return static_cast<int>(i);
  return -1;
}

int NVRConfigData::GetCameraCount() const {
  SharedLock l(lock_);
  return static_cast<int>(cameras_.size());
}

int NVRConfigData::GetCameraKey(int index) const {
  SharedLock l(lock_);
  if (index < 0 || index >= static_cast<int>(cameras_.size())) return -1;
  return cameras_[index]->Key;
}

// The record stays owned by the store, and the pointer lasts only as long as the record is in the
// list. Records live on the heap behind unique_ptr, so a growing or shifting list does not move
// them.
CameraRecord* NVRConfigData::GetCameraAt(int index) const {
  SharedLock l(lock_);
  if (index < 0 || index >= static_cast<int>(cameras_.size())) return nullptr;
  return cameras_[index].get();
}

CameraRecord* NVRConfigData::FindCameraByKey(int key) const {
  SharedLock l(lock_);
  int i = IndexOfKeyLocked(key);
  return i < 0 ? nullptr : cameras_[i].get();
}

CameraRecord* NVRConfigData::FindCameraByMac(const std::string& mac) const {
  SharedLock l(lock_);
  int i = IndexOfMacLocked(LookupMac(mac));
  return i < 0 ? nullptr : cameras_[i].get();
}

// Reads the key while the lock is still held, so the caller gets a plain number instead of a
// pointer into the store.
int NVRConfigData::KeyOfMac(const std::string& mac) const {
  SharedLock l(lock_);
  int i = IndexOfMacLocked(LookupMac(mac));
  return i < 0 ? -1 : cameras_[i]->Key;
}

// The text must equal the IP, a colon and the port exactly; an IP alone finds nothing.
CameraRecord* NVRConfigData::FindCameraByAddress(const std::string& address) const {
  if (address.empty()) return nullptr;
  SharedLock l(lock_);
  for (const auto& cam : cameras_) {
    char buf[300];
    std::snprintf(buf, sizeof buf, "%s:%d", cam->IP.c_str(), cam->Port);
    if (address == buf) return cam.get();
  }
  return nullptr;
}

// Reports the key of a connected camera whose MAC answered from another IP, and -1 when the camera
// is unknown or has not moved. The found MAC is not normalized here, so only differences in letter
// case are tolerated. OnCameraDiscovered does not touch the stored IP, so the change can still be
// seen after it has run.
int NVRConfigData::FindMovedCamera(const DiscoveredCamera& found) const {
  SharedLock l(lock_);
  for (const auto& cam : cameras_)
    if (!cam->MAC.empty() && EqualNoCase(cam->MAC, found.MAC) && !EqualNoCase(cam->IP, found.IP)) return cam->Key;
  return -1;
}

int NVRConfigData::AddConnectedCamera(const CameraRecord& record) {
  std::string mac;
  if (!record.MAC.empty() && !NormalizeMac(record.MAC, &mac)) return -1;  // never a path-like text
  Lock l(lock_);
  // For a record without a MAC this search yields -1, so such records are added without a check
  // for duplicates. A known MAC returns the existing key and leaves the stored record as it is.
  int existing = IndexOfMacLocked(mac);
  if (existing >= 0) return cameras_[existing]->Key;
  if (cameras_.size() >= kMaxCameras) return -1;
  // Takes the lowest free key: with 0, 1 and 3 in use the new camera gets 2. Keys of removed
  // cameras are thus used again.
  int key = 0;
  while (key < kMaxCameras && IndexOfKeyLocked(key) >= 0) ++key;
  if (key >= kMaxCameras) return -1;
  auto cam = std::make_unique<CameraRecord>();
  *cam = record;
  // These two lines must follow the assignment above, which brings in the caller's spelling of the
  // MAC and the caller's key.
  cam->MAC = mac;
  cam->Key = key;
  cameras_.push_back(std::move(cam));
  // Once connected, the camera leaves the discovered list. This runs under the same lock, so no
  // reader sees it in both.
  if (!mac.empty()) RemoveDiscoveredLocked(mac);
  return key;
}

// The caller holds lock_ exclusively and passes a valid index. The key is read first because erase
// destroys the record; later records move down by one, so indexes found earlier may no longer fit.
int NVRConfigData::RemoveAtLocked(int index) {
  int key = cameras_[index]->Key;
  cameras_.erase(cameras_.begin() + index);
  return key;
}

// Call it after the list has changed, since it records the size the list has at that moment.
void NVRConfigData::AddCameraCountLocked(ProfileChanges* changes) const {
  changes->SetKey("General", "ConnCamCount", std::to_string(cameras_.size()));
}

// Having nothing to write, no file interface or no path counts as success. Callers release lock_
// first, because this may wait for the disk.
bool NVRConfigData::WriteChanges(const ProfileChanges& changes) {
  if (!profile_ || IniPath.empty() || changes.empty()) return true;
  return profile_->Write(IniPath, changes);
}

int NVRConfigData::RemoveConnectedCamera(const std::string& mac) {
  ProfileChanges changes;
  int key;
  {
    // The block ends the lock before WriteChanges. The list change and the matching file changes
    // are gathered under one lock, so the count belongs to this removal.
    Lock l(lock_);
    int i = IndexOfMacLocked(LookupMac(mac));
    if (i < 0) return -1;
    key = RemoveAtLocked(i);
    changes.DeleteSection(SectionName(key));
    AddCameraCountLocked(&changes);
  }
  WriteChanges(changes);
  return key;
}

int NVRConfigData::RemoveConnectedCameraByKey(int key) {
  ProfileChanges changes;
  {
    Lock l(lock_);
    int i = IndexOfKeyLocked(key);
    // An unknown key also gives 1, so the result does not tell whether a camera was removed.
    if (i < 0) return 1;
    RemoveAtLocked(i);
    changes.DeleteSection(SectionName(key));
    AddCameraCountLocked(&changes);
  }
  WriteChanges(changes);
  return 1;
}

// Moves a connected camera back to the discovered list and returns the key it had, or -1 if the
// MAC is unknown. Only address, model data, MAC and name go along; credentials, schedule and
// recording times end with the record.
int NVRConfigData::DisconnectCamera(const std::string& mac) {
  ProfileChanges changes;
  int key;
  {
    Lock l(lock_);
    int i = IndexOfMacLocked(LookupMac(mac));
    if (i < 0) return -1;
    const CameraRecord& cam = *cameras_[i];
    DiscoveredCamera d;
    CopyTextField(d.IP, sizeof d.IP, cam.IP);
    d.Port = cam.Port;
    d.HTTPPort = cam.HTTPPort;
    CopyTextField(d.Firmware, sizeof d.Firmware, cam.Firmware);
    CopyTextField(d.Model, sizeof d.Model, cam.Model);
    CopyTextField(d.MAC, sizeof d.MAC, cam.MAC);
    CopyTextField(d.Name, sizeof d.Name, cam.Name);
    // The entry must be filled before RemoveAtLocked, because cam refers to the record that is
    // destroyed there.
    discovered_.push_back(d);
    key = RemoveAtLocked(i);
    changes.DeleteSection(SectionName(key));
    AddCameraCountLocked(&changes);
  }
  WriteChanges(changes);
  return key;
}

bool NVRConfigData::SetCameraMac(int key, const std::string& mac) {
  std::string norm;
  if (!NormalizeMac(mac, &norm)) return false;
  Lock l(lock_);
  int i = IndexOfKeyLocked(key);
  if (i < 0) return false;
  cameras_[i]->MAC = norm;
  // The MAC now belongs to a connected camera, so its entry among the discovered ones goes.
  RemoveDiscoveredLocked(norm);
  return true;
}

// Merges the source into the target and removes the source. The target keeps its IP, port,
// credentials and key; the other assigned fields, the MAC among them, come from the source. It
// returns 0 with nothing changed if the keys are equal or either one is unknown.
int NVRConfigData::CopyCameraSettings(int source_key, int target_key) {
  ProfileChanges changes;
  {
    Lock l(lock_);
    if (source_key == target_key) return 0;
    int si = IndexOfKeyLocked(source_key), ti = IndexOfKeyLocked(target_key);
    if (si < 0 || ti < 0) return 0;
    CameraRecord& target = *cameras_[ti];
    // These are copies and not references, because the assignment below overwrites the target's
    // own values.
    std::string ip = target.IP, id = target.ID, pwd = target.PWD;
    int32_t port = target.Port, key = target.Key;
    target = *cameras_[si];
    target.IP = ip;
    target.Port = port;
    target.ID = id;
    target.PWD = pwd;
    target.Key = key;
    // May shift the target's index, so ti must not be used after this. The target reference stays
    // good, since only the pointers in the list move.
    RemoveAtLocked(si);
    // The source's section would otherwise come back at the next load, ahead
    // of the merged record, with the old address and credentials.
    changes.DeleteSection(SectionName(source_key));
    AddCameraCountLocked(&changes);
  }
  WriteChanges(changes);
  return 1;
}

// Any value other than 0 shows the camera as paused in GetPanePresentation and
// GetLayoutPresentation.
int NVRConfigData::SetPauseTime(int key, int64_t pause_time) {
  Lock l(lock_);
  int i = IndexOfKeyLocked(key);
  if (i < 0) return 0;
  cameras_[i]->PauseTime = pause_time;
  return 1;
}

// ---- discovered cameras ------------------------------------------------------

int NVRConfigData::GetDiscoveredCount() const {
  SharedLock l(lock_);
  return static_cast<int>(discovered_.size());
}

// Sorts an answer into one of two lists: a connected camera is refreshed and its key returned, any
// other goes to the discovered list with -1. An answer whose MAC cannot be normalized is dropped,
// also with -1.
int NVRConfigData::OnCameraDiscovered(const DiscoveredCamera& found) {
  std::string mac;
  if (!NormalizeMac(found.MAC, &mac)) return -1;  // an answer without a usable identity
  DiscoveredCamera answer = found;
  // Stored in normalized form, so the later lookups can compare MACs byte by byte.
  CopyTextField(answer.MAC, sizeof answer.MAC, mac);
  Lock l(lock_);
  int ci = IndexOfMacLocked(mac);
  if (ci >= 0) {
    CameraRecord& cam = *cameras_[ci];
    // A field the answer leaves empty does not erase what is already known; the same holds for
    // firmware and model below.
    if (answer.Name[0]) cam.Name = answer.Name;
    cam.MAC = mac;
    if (answer.Firmware[0]) cam.Firmware = answer.Firmware;
    if (answer.Model[0]) cam.Model = answer.Model;
    return cam.Key;
  }
  for (size_t i = 0; i < discovered_.size(); ++i) {
    if (mac == discovered_[i].MAC) {
      // The older answer is replaced, not kept beside the new one. The new entry goes to the end,
      // so indexes into this list can change with each answer.
      discovered_.erase(discovered_.begin() + i);
      break;
    }
  }
  discovered_.push_back(answer);
  return -1;
}

int NVRConfigData::IndexOfDiscoveredMac(const std::string& mac) const {
  if (mac.empty()) return -1;
  std::string m = LookupMac(mac);
  SharedLock l(lock_);
  for (size_t i = 0; i < discovered_.size(); ++i)
    if (m == discovered_[i].MAC) return static_cast<int>(i);
  return -1;
}

// Unlike the connected cameras, entries lie directly inside discovered_. The pointer therefore
// holds only until that list next changes.
const DiscoveredCamera* NVRConfigData::GetDiscoveredCamera(int index) const {
  SharedLock l(lock_);
  if (index < 0 || index >= static_cast<int>(discovered_.size())) return nullptr;
  return &discovered_[index];
}

// Accepts a MAC or an IP and returns the first entry that matches either one. The IP is compared
// with the text as given, the MAC in normalized form.
const DiscoveredCamera* NVRConfigData::FindDiscoveredCamera(const std::string& text) const {
  if (text.empty()) return nullptr;
  std::string m = LookupMac(text);
  SharedLock l(lock_);
  for (const auto& d : discovered_)
    if (m == d.MAC || text == d.IP) return &d;
  return nullptr;
}

// The caller holds lock_ exclusively. The result is 0 only for an empty text; a MAC that is not in
// the list still gives 1.
int NVRConfigData::RemoveDiscoveredLocked(const std::string& text) {
  if (text.empty()) return 0;
  if (text == "All") {
    discovered_.clear();
    return 1;
  }
  std::string m = LookupMac(text);
  for (size_t i = 0; i < discovered_.size(); ++i) {
    if (m == discovered_[i].MAC) {
      discovered_.erase(discovered_.begin() + i);
      break;
    }
  }
  return 1;
}

int NVRConfigData::RemoveDiscoveredCamera(const std::string& mac_or_all) {
  Lock l(lock_);
  return RemoveDiscoveredLocked(mac_or_all);
}

// ---- whole store ---------------------------------------------------------------

bool NVRConfigData::IsSameConfig(const NVRConfigData& other) const {
  // Besides saving work, this keeps the code below from locking the same mutex twice.
  if (this == &other) return true;
  // Two stores are always locked in address order.
  bool mine_first = this < &other;
  SharedLock a(mine_first ? lock_ : other.lock_), b(mine_first ? other.lock_ : lock_);
  if (std::memcmp(Quotas, other.Quotas, sizeof Quotas) != 0) return false;
  if (cameras_.size() != other.cameras_.size()) return false;
  // Records are compared by position, so the same cameras in another order count as a different
  // configuration. The holidays below are treated the same way.
  for (size_t i = 0; i < cameras_.size(); ++i)
    if (cameras_[i]->IsDifferent(*other.cameras_[i])) return false;
  if (Holidays.size() != other.Holidays.size()) return false;
  for (size_t i = 0; i < Holidays.size(); ++i) {
    const HolidayEntry &x = Holidays[i], &y = other.Holidays[i];
    if (x.type != y.type || x.year != y.year || x.month != y.month || x.day != y.day) return false;
  }
  return AlarmInterval == other.AlarmInterval && AlarmDuration == other.AlarmDuration && Overwrite == other.Overwrite &&
         AlarmType == other.AlarmType && LogItems == other.LogItems && LensCoefficient == other.LensCoefficient;
}

// Makes this store match the other one, but reuses live records for cameras both know, so their
// run-time state and pointers to them survive. Cameras the other store lacks are dropped.
void NVRConfigData::CopyConfigFrom(const NVRConfigData& other) {
  if (this == &other) return;
  // Two stores are always locked in address order.
  Lock a(lock_, std::defer_lock);
  // One lock is exclusive and the other shared, so they cannot just trade places as in
  // IsSameConfig. Both are created unlocked and then taken in address order, which keeps two
  // stores copying from each other from deadlocking.
  SharedLock b(other.lock_, std::defer_lock);
  if (this < &other) {
    a.lock();
    b.lock();
  } else {
    b.lock();
    a.lock();
  }
  std::memcpy(Quotas, other.Quotas, sizeof Quotas);
  std::vector<std::unique_ptr<CameraRecord>> rebuilt;
  for (const auto& src : other.cameras_) {
    std::unique_ptr<CameraRecord> cam;
    std::string id = Identity(*src);
    for (auto& mine : cameras_) {
      // A record already taken leaves a null pointer in cameras_, hence the test of mine. Each
      // live record can be used for one source record at most.
      if (mine && Identity(*mine) == id) {
        cam = std::move(mine);  // the live record, run-time state and all
        break;
      }
    }
    if (cam) {
      // Saved because the assignment below would replace them with the other store's values.
      int32_t connected = cam->Connected, key = cam->Key;
      std::string status = cam->StatusText;
      *cam = *src;
      // A store that does not keep connection state takes over the other's Connected, Key and
      // StatusText.
      if (KeepsConnectionState()) {
        cam->Connected = connected;
        cam->Key = key;
        cam->StatusText = status;
      }
    } else {
      cam = std::make_unique<CameraRecord>();
      *cam = *src;
    }
    rebuilt.push_back(std::move(cam));
  }
  // A kept key and a copied one may meet: keys stay unique, the later record
  // moves to the lowest free key.
  for (size_t i = 0; i < rebuilt.size(); ++i) {
    bool clash = rebuilt[i]->Key < 0 || rebuilt[i]->Key >= kMaxCameras;
    // Only earlier records are checked, so the first holder of a key keeps it.
    for (size_t j = 0; j < i && !clash; ++j) clash = rebuilt[j]->Key == rebuilt[i]->Key;
    if (!clash) continue;
    for (int k = 0; k < kMaxCameras; ++k) {
      bool used = false;
      // Here later records count as well, so the new key cannot cause another clash. Keys 0, 1, 1,
      // 2 become 0, 1, 3, 2 if the limit allows key 3.
      for (size_t j = 0; j < rebuilt.size() && !used; ++j) used = j != i && rebuilt[j]->Key == k;
      if (!used) {
        rebuilt[i]->Key = k;
        break;
      }
    }
  }
  // Destroys the live records that found no match, so this must wait until matching is finished.
  cameras_ = std::move(rebuilt);
  discovered_ = other.discovered_;
  AlarmInterval = other.AlarmInterval;
  AlarmDuration = other.AlarmDuration;
  Overwrite = other.Overwrite;
  AlarmType = other.AlarmType;
  LogItems = other.LogItems;
  LensCoefficient = other.LensCoefficient;
  Holidays = other.Holidays;
}

// ---- ViewerConfig ----------------------------------------------------------------

ViewerConfig::ViewerConfig() : LastTickTime(static_cast<int64_t>(std::time(nullptr))) {}

// The text is compared as it stands, so pass the normalized MAC that AssignLayoutSlot stores. An
// empty text is refused, since it would match the first empty slot.
int ViewerConfig::FindLayoutSlot(const std::string& mac) const {
  if (mac.empty()) return -1;
  SharedLock l(lock_);
  for (int i = 0; i < kLayoutSlots; ++i)
    if (slots_[i] == mac) return i;
  return -1;
}

std::string ViewerConfig::GetLayoutSlot(int slot) const {
  if (slot < 0 || slot >= kLayoutSlots) return std::string();
  SharedLock l(lock_);
  return slots_[slot];
}

bool ViewerConfig::GetPanePresentation(int key, PanePresentation* out) const {
  SharedLock l(lock_);
  int i = IndexOfKeyLocked(key);
  if (i < 0) return false;
  const CameraRecord& cam = *cameras_[i];
  PanePresentation p;
  p.paused = cam.PauseTime != 0;
  p.key = cam.Key;
  p.name = cam.Name;
  p.connected = cam.Connected != 0;
  p.motionAlarm = (cam.Flags & kCameraFlagMotion) != 0;
  // Without this test a camera that has no MAC would appear to sit in the first empty slot.
  if (!cam.MAC.empty())
    for (int s = 0; s < kLayoutSlots; ++s)
      if (slots_[s] == cam.MAC) {
        p.slot = s;
        break;
      }
  // With a null out the call only tells whether the key exists.
  if (out) *out = p;
  return true;
}

// Fills all slots under a single lock, so the panes show one state of the store. An empty slot, or
// one whose camera is not connected to the store, keeps the default values apart from its slot
// number.
void ViewerConfig::GetLayoutPresentation(PanePresentation out[kLayoutSlots]) const {
  SharedLock l(lock_);
  for (int s = 0; s < kLayoutSlots; ++s) {
    PanePresentation p;
    p.slot = s;
    const int i = slots_[s].empty() ? -1 : IndexOfMacLocked(slots_[s]);
    if (i >= 0) {
      const CameraRecord& cam = *cameras_[i];
      p.paused = cam.PauseTime != 0;
      p.key = cam.Key;
      p.name = cam.Name;
      p.connected = cam.Connected != 0;
      p.motionAlarm = (cam.Flags & kCameraFlagMotion) != 0;
    }
    out[s] = p;
  }
}

double ViewerConfig::GetLensCoefficient() const {
  SharedLock l(lock_);
  return LensCoefficient;
}

// Puts a camera into a slot, swapping if it is already shown elsewhere. With A in slot 0 and B in
// slot 2, assigning B to 0 puts A into 2 and returns 2. The result is the slot itself if nothing
// changes, and -1 for a refusal, a cleared pane or a camera that was in no slot.
int ViewerConfig::AssignLayoutSlot(int slot, const std::string& mac_text) {
  if (slot < 0 || slot >= kLayoutSlots) return -1;
  std::string mac = LookupMac(mac_text);
  int other = -1;
  {
    Lock l(lock_);
    if (!slots_[slot].empty() && mac.empty()) {
      // Clearing a pane changes its camera too: not while it is drawn.
      if (pane_locks_ && !pane_locks_->TryLock(slot)) return -1;
      slots_[slot].clear();
      if (pane_locks_) pane_locks_->Unlock(slot);
      // Marks a cleared pane, so that only this slot is saved below; the caller sees -1.
      other = -2;
    } else {
      // Also ends the case where slot and text are both empty, so the search below never looks for
      // an empty MAC.
      if (slots_[slot] == mac) return slot;
      for (int i = 0; i < kLayoutSlots; ++i)
        if (slots_[i] == mac) {
          other = i;
          break;
        }
      if (pane_locks_) {
        // Both panes are tried without waiting, as lock_ is held here. If the second is refused
        // the first is given back, and no slot has changed yet.
        if (!pane_locks_->TryLock(slot)) return -1;
        if (other >= 0 && !pane_locks_->TryLock(other)) {
          pane_locks_->Unlock(slot);
          return -1;
        }
      }
      if (other >= 0) {
        // Must come before slots_[slot] is overwritten, or the displaced MAC would be lost.
        slots_[other] = slots_[slot];
        if (pane_locks_) pane_locks_->Unlock(other);
      }
      slots_[slot] = mac;
      if (pane_locks_) pane_locks_->Unlock(slot);
    }
  }
  ProfileChanges changes;
  // GetLayoutSlot takes lock_ itself, so this has to stay outside the locked block.
  if (other >= 0) changes.SetKey("Layout", std::to_string(other), GetLayoutSlot(other));
  changes.SetKey("Layout", std::to_string(slot), GetLayoutSlot(slot));
  WriteChanges(changes);
  return other == -2 ? -1 : other;
}

#if !defined(LUMIVEX_WIN32)
// The native build has no private-profile interface; a store there writes no
// file unless a ProfileFile is given.
ProfileFile* PrivateProfileFile() { return nullptr; }
#endif

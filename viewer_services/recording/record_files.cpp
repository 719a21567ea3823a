// File operations of the index: offset reads and writes, folder handling and
// the recursive deletion of recording folders.
#include "viewer_services/recording/record_fs.h"
#include "viewer_services/recording/record_store.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<FileWriteGate*> g_gate{nullptr};
std::atomic<RecordDebugSink> g_sink{nullptr};

// -1: drop the change; otherwise the bytes that may go to disk.
int32_t Admit(const std::string& path, uint32_t offset, int32_t count) {
  FileWriteGate* g = g_gate.load();
  return g ? g->Admit(path, offset, count) : count;
}

bool Admitted(const std::string& path) { return Admit(path, 0, 0) >= 0; }

// True for "X:\__ZRVREC__\<one or more parts>[\]" whose parts are plain
// names: no "." or "..", no empty part, no '/' or ':' in them.
bool InsideRecordTree(const std::string& folder) {
  static const char kRoot[] = ":\\__ZRVREC__\\";
  if (folder.size() < 2 || folder[0] < 'A' || folder[0] > 'Z') return false;
  if (folder.compare(1, sizeof kRoot - 1, kRoot) != 0) return false;
  std::string rest = folder.substr(sizeof kRoot);
  if (!rest.empty() && rest.back() == '\\') rest.pop_back();
  if (rest.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t end = rest.find('\\', start);
    std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == ".." || part.find_first_of("/:") != std::string::npos) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

bool DeleteTree(const std::string& folder) {
  std::vector<recfs::Entry> entries;
  // The listing ends at its last entry or at the first entry it cannot read.
  recfs::List(folder, &entries);
  bool ok = true;
  for (const recfs::Entry& e : entries) {
    std::string p = folder + "\\" + e.name;
    if (!Admitted(p)) return false;
    if (e.alias) {
      ok = false;  // reaches outside its own name: left alone
    } else if (e.link) {
      // The link goes, never what it points at.
      if (!(e.folder ? recfs::RemoveFolder(p) : recfs::RemoveFile(p)) && !recfs::RemoveFile(p)) ok = false;
    } else if (e.folder) {
      if (!DeleteTree(p)) ok = false;
    } else if (!recfs::RemoveFile(p) && !recfs::RemoveFile(p)) {
      ok = false;
    }
  }
  if (!Admitted(folder)) return false;
  if (!recfs::RemoveFolder(folder)) ok = false;
  return ok;
}

}  // namespace

void SetFileWriteGate(FileWriteGate* gate) { g_gate.store(gate); }

void SetRecordDebugSink(RecordDebugSink sink) { g_sink.store(sink); }

uint32_t GetFileSizeByName(const std::string& path) {
  int64_t s = recfs::Size(path);
  if (s < 0) return 0;
  return s > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
}

uint32_t ReadFileAt(const std::string& path, void* buffer, uint32_t offset, uint32_t count) {
  return recfs::Read(path, buffer, offset, count);
}

int32_t WriteFileAt(const std::string& path, const void* buffer, uint32_t offset, int32_t count) {
  int32_t allowed = Admit(path, offset, count < 0 ? 0 : count);
  if (allowed < 0) return -1;
  if (count < 0) return recfs::Truncate(path, offset) ? 0 : -1;
  if (allowed > count) allowed = count;
  int32_t n = recfs::Write(path, buffer, offset, static_cast<uint32_t>(allowed));
  // A cut-short write is a power cut: it reports failure like a full disk.
  return allowed < count ? -1 : n;
}

bool PathExists(const std::string& path) { return recfs::Exists(path); }
bool IsFolder(const std::string& path) { return recfs::IsFolder(path); }

bool CreateFolder(const std::string& path, bool hidden) {
  if (recfs::IsFolder(path)) return true;
  if (!Admitted(path)) return false;
  return recfs::MakeFolder(path, hidden);
}

bool DeleteFileByName(const std::string& path) {
  if (!Admitted(path)) return false;
  return recfs::RemoveFile(path) || recfs::RemoveFile(path);
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
  if (!Admitted(to)) return false;
  return recfs::Rename(from, to);
}

bool CanDeleteFile(const std::string& path) { return Admitted(path) && recfs::CanRemove(path); }

bool CanWriteFile(const std::string& path) { return Admitted(path) && recfs::CanWrite(path); }

std::vector<FolderFile> ListFolderFiles(const std::string& path) {
  std::vector<recfs::Entry> entries;
  recfs::ListSizes(path, &entries);
  std::vector<FolderFile> out;
  for (const recfs::Entry& e : entries) {
    FolderFile f;
    f.name = e.name;
    f.folder = e.folder && !e.link;
    f.link = e.link;
    f.size = e.size;
    out.push_back(f);
  }
  return out;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<recfs::Entry> entries;
  recfs::List(path, &entries);
  std::vector<std::string> names;
  for (const recfs::Entry& e : entries) names.push_back(e.name);
  return names;
}

bool IsDrivePresent(int drive) { return recfs::DrivePresent(drive); }
uint32_t PresentDriveMask() { return recfs::PresentDriveMask(); }

bool DeleteFolderTree(const std::string& folder) {
  if (!InsideRecordTree(folder)) {
    RecordDebugOut("[DeleteFolderTree] refused %s\n", folder.c_str());
    return false;
  }
  std::string f = folder;
  if (f.back() == '\\') f.pop_back();
  if (!recfs::Exists(f)) return true;
  if (recfs::IsAlias(f)) return false;
  if (!recfs::IsFolder(f)) {
    // The folder itself is a link (or a file): remove that name only.
    if (!Admitted(f)) return false;
    return recfs::RemoveFolder(f) || recfs::RemoveFile(f);
  }
  return DeleteTree(f);
}

std::string GetProgramFolder() { return recfs::ProgramFolder(); }

void RecordDebugOut(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (RecordDebugSink sink = g_sink.load()) sink(buf);
#ifdef LUMIVEX_WIN32
  OutputDebugStringA(buf);
#endif
}

// Win32 back end of the index's file primitives.
#include "viewer_services/recording/record_fs.h"

namespace recfs {

namespace {

// Implements the index's file primitives on Win32 calls. Each operation opens its own handle and
// closes it before returning, so nothing is kept between calls. Reads and writes share the file
// with other readers and writers, and writes are flushed before the handle is closed. The checks
// made ahead of a change (read-only attribute, reparse point, resolved path) let callers learn of
// a refusal, or of a link in disguise, before data is touched.
HANDLE OpenForRead(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE OpenForWrite(const std::string& path) {
  // Windows refuses to write a read-only file; asked here too, since Wine
  // run by root lets the write through.
  DWORD a = GetFileAttributesA(path.c_str());
  // A missing file has no attributes and passes, so that OPEN_ALWAYS below can create it for Write
  // and Truncate.
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) return INVALID_HANDLE_VALUE;
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The path the system resolves a name to; "" when it cannot
// be opened. Wine shows a Unix symbolic link to a file as a plain file, and
// deleting it deletes its target: only this comparison tells such a link.
std::string FinalPath(const std::string& path) {
  // Access 0 asks for neither reading nor writing, so files in use can still be resolved. Backup
  // semantics are needed to open folders, and the reparse flag opens a link itself instead of its
  // target.
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::string();
  char buf[4 * MAX_PATH];
  DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, 0);
  CloseHandle(h);
  // A result as large as the buffer is the size needed, not a path, and is treated as a failure.
  if (n == 0 || n >= sizeof buf) return std::string();
  std::string s(buf, n);
  return s;
}

// Folds ASCII letters only; other bytes pass unchanged on both sides of a comparison.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

int64_t Size(const std::string& path) {
  HANDLE h = OpenForRead(path);
  if (h == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER sz;
  bool ok = GetFileSizeEx(h, &sz) != 0;
  CloseHandle(h);
  return ok ? static_cast<int64_t>(sz.QuadPart) : -1;
}

uint32_t Read(const std::string& path, void* buffer, uint32_t offset, uint32_t count) {
  HANDLE h = OpenForRead(path);
  if (h == INVALID_HANDLE_VALUE) return 0;
  uint32_t done = 0;
  if (SetFilePointer(h, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER) {
    while (done < count) {
      DWORD n = 0;
      // A successful read of zero bytes is the end of the file; without that test the loop would
      // not end there.
      if (!ReadFile(h, static_cast<char*>(buffer) + done, count - done, &n, nullptr) || n == 0) break;
      done += n;
    }
  }
  CloseHandle(h);
  return done;
}

// Returns -1 when the file cannot be opened for writing, otherwise the bytes written: 0 after a
// failed seek, fewer than count after a partial write.
int32_t Write(const std::string& path, const void* buffer, uint32_t offset, uint32_t count) {
  HANDLE h = OpenForWrite(path);
  if (h == INVALID_HANDLE_VALUE) return -1;
  uint32_t done = 0;
  if (SetFilePointer(h, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER) {
    while (done < count) {
      DWORD n = 0;
      if (!WriteFile(h, static_cast<const char*>(buffer) + done, count - done, &n, nullptr) || n == 0) break;
      done += n;
    }
  }
  // Index writes are few and small; each reaches the disk before the next,
  // so that their order holds across a power cut.
  FlushFileBuffers(h);
  CloseHandle(h);
  return static_cast<int32_t>(done);
}

bool Truncate(const std::string& path, uint32_t size) {
  HANDLE h = OpenForWrite(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  // SetEndOfFile cuts at the file pointer, so the seek has to come first and succeed.
  bool ok = SetFilePointer(h, static_cast<LONG>(size), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
            SetEndOfFile(h) && FlushFileBuffers(h);
  CloseHandle(h);
  return ok;
}

bool Rename(const std::string& from, const std::string& to) {
  // Windows refuses to replace a read-only file; asked here so that Wine
  // run by root answers alike.
  DWORD a = GetFileAttributesA(to.c_str());
  // The attribute is ignored on folders, where Windows does not use it as protection.
  if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) && (a & FILE_ATTRIBUTE_READONLY)) return false;
  // Write-through holds the call back until the move is on the disk, which the header promises to
  // callers.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool CanRemove(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    // Either error means that the entry is gone, which counts as removable.
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
  }
  // Opening for deletion fails when the medium refuses it or another
  // program holds the file without sharing its deletion.
  HANDLE h = CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The handle was opened without delete-on-close, so closing it leaves the entry in place.
  CloseHandle(h);
  return true;
}

bool CanWrite(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) return false;
  // OPEN_EXISTING, unlike OpenForWrite, keeps the question from creating the file.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool MakeFolder(const std::string& path, bool hidden) {
  // A real folder that already exists is a success; a file or a reparse point of that name is a
  // failure.
  if (!CreateDirectoryA(path.c_str(), nullptr) && !IsFolder(path)) return false;
  if (hidden) {
    DWORD a = GetFileAttributesA(path.c_str());
    // An existing folder is hidden too, and its other attributes are kept.
    if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_HIDDEN))
      SetFileAttributesA(path.c_str(), a | FILE_ATTRIBUTE_HIDDEN);
  }
  return true;
}

bool RemoveFile(const std::string& path) {
  // Deletion is tried first, so attributes are changed only after a refusal.
  if (DeleteFileA(path.c_str())) return true;
  // A read-only file refuses deletion until the attribute is cleared.
  DWORD a = GetFileAttributesA(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesA(path.c_str(), a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    return DeleteFileA(path.c_str()) != 0;
  }
  return false;
}

// On a junction or folder link this removes the link and leaves the target's contents alone.
bool RemoveFolder(const std::string& path) { return RemoveDirectoryA(path.c_str()) != 0; }

bool List(const std::string& path, std::vector<Entry>* out) {
  out->clear();
  std::string pattern = path;
  // "D:\cam" and "D:\cam\" both become "D:\cam\*".
  if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
  // An empty drive root has not even a "." entry and gives this error: a success with an empty
  // list. A missing folder gives another error and fails.
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  std::string base = path;
  while (!base.empty() && base.back() == '\\') base.pop_back();
  // Entries are compared with the resolved parent, so a link higher up in the path does not turn
  // all of them into aliases.
  const std::string parent_final = Lower(FinalPath(base));
  do {
    std::string name = fd.cFileName;
    if (name == "." || name == "..") continue;
    Entry e;
    e.name = name;
    e.folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    std::string final = Lower(FinalPath(base + "\\" + name));
    // With the parent resolved to "\\?\d:\cam", the entry "A.mp4" has to resolve to
    // "\\?\d:\cam\a.mp4". One that cannot be opened resolves to "" and counts as an alias, so it
    // is left alone.
    e.alias = parent_final.empty() || final != parent_final + "\\" + Lower(name);
    out->push_back(e);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return true;
}

bool ListSizes(const std::string& path, std::vector<Entry>* out) {
  out->clear();
  std::string pattern = path;
  if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::string name = fd.cFileName;
    if (name == "." || name == "..") continue;
    Entry e;
    e.name = name;
    e.folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // The size comes in two 32-bit halves: high 1 and low 0 give 4294967296 bytes.
    if (!e.folder) e.size = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    out->push_back(e);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return true;
}

bool IsAlias(const std::string& path) {
  std::string p = path;
  while (!p.empty() && p.back() == '\\') p.pop_back();
  size_t slash = p.rfind('\\');
  // Without a parent there is nothing to compare with, and the cautious answer is an alias.
  if (slash == std::string::npos) return true;
  std::string parent = Lower(FinalPath(p.substr(0, slash)));
  return parent.empty() || Lower(FinalPath(p)) != parent + "\\" + Lower(p.substr(slash + 1));
}

bool DrivePresent(int drive) {
  if (drive < 0 || drive >= 26) return false;
  // Bit 0 of the system's mask is drive A, matching drive number 0.
  return (GetLogicalDrives() >> drive) & 1;
}

uint32_t PresentDriveMask() { return static_cast<uint32_t>(GetLogicalDrives()) & ((1u << 26) - 1); }

std::string ProgramFolder() {
  char buf[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  // A result of MAX_PATH means that the path was cut short, so it is not used.
  if (n == 0 || n >= MAX_PATH) return ".";
  std::string s(buf, n);
  size_t slash = s.find_last_of("\\/");
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

}  // namespace recfs

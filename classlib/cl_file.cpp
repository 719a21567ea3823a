/*
 * Wraps a Win32 file handle and turns system errors into CFileException objects. Open reports
 * failure by its return value and the optional error object, while Write and Close throw. The
 * destructor closes a handle still open but ignores the outcome, so a caller that must know of a
 * failed close calls Close.
 */
#include "cl_file.h"

#include <cstring>

// Several system codes can share one cause, for example write protection and denied access, and
// unlisted codes become genericException. The exceptions made here therefore carry the original
// code as well.
int CFileException::OsErrorToCause(LONG osError)
{
    switch (osError) {
    case NO_ERROR:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_CURRENT_DIRECTORY:
        return removeCurrentDir;
    case ERROR_CANNOT_MAKE:
        return directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
        return badSeek;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    default:
        return genericException;
    }
}

// Prefers the system's text for the code, after the file name, and falls back to a sentence of its
// own. Without an error it returns FALSE and an empty text.
BOOL CFileException::GetErrorMessage(char* text, UINT max, UINT* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    if (!text || max == 0)
        return FALSE;
    text[0] = 0;
    if (m_cause == none && m_lOsError == 0)
        return FALSE;
    char system[512] = "";
    // Some system messages contain inserts such as %1; no arguments are passed, so they must be
    // left unexpanded.
    DWORD n = m_lOsError ? ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                            static_cast<DWORD>(m_lOsError), 0, system, sizeof system, nullptr)
                         : 0;
    while (n > 0 && (system[n - 1] == '\r' || system[n - 1] == '\n' || system[n - 1] == ' '))
        system[--n] = 0;
    CString message;
    const char* name = m_strFileName.IsEmpty() ? "the file" : static_cast<const char*>(m_strFileName);
    if (n > 0) {
        message = CString(name) + ": " + system;
    } else if (m_cause == diskFull) {
        message = CString("There is not enough space on the disk for ") + name + ".";
    } else {
        message = CString("An error occurred while accessing ") + name + ".";
    }
    // The test above ensures max is at least 1, so max - 1 cannot wrap. With max 10, a message of
    // 30 characters is cut to 9 plus the null.
    const UINT len =
        static_cast<UINT>(message.GetLength()) < max - 1 ? static_cast<UINT>(message.GetLength()) : max - 1;
    std::memcpy(text, static_cast<const char*>(message), len);
    text[len] = 0;
    return TRUE;
}

CFile::~CFile()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_hFile);
}

BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException* error)
{
    // An object holds one file at a time; this refusal leaves *error untouched.
    if (m_hFile != INVALID_HANDLE_VALUE)
        return FALSE;
    m_strFileName = fileName ? fileName : "";
    DWORD access = GENERIC_READ;
    // The access mode is a number in the low two bits, so it is masked and compared whole;
    // anything but the two write modes means reading.
    if ((openFlags & 3) == modeWrite)
        access = GENERIC_WRITE;
    else if ((openFlags & 3) == modeReadWrite)
        access = GENERIC_READ | GENERIC_WRITE;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    switch (openFlags & 0x70) {
    case shareExclusive:
        share = 0;
        break;
    case shareDenyWrite:
        share = FILE_SHARE_READ;
        break;
    case shareDenyRead:
        share = FILE_SHARE_WRITE;
        break;
    default:
        break;
    }
    DWORD create = OPEN_EXISTING;
    // modeNoTruncate counts only together with modeCreate: OPEN_ALWAYS keeps an existing file's
    // contents, CREATE_ALWAYS empties it.
    if (openFlags & modeCreate)
        create = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    HANDLE h = ::CreateFileA(m_strFileName, access, share, nullptr, create, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Read at once, before another system call can replace the code.
        const LONG os = static_cast<LONG>(::GetLastError());
        if (error)
            *error = CFileException(CFileException::OsErrorToCause(os), os, m_strFileName);
        return FALSE;
    }
    m_hFile = h;
    return TRUE;
}

void CFile::Throw(LONG osError) const
{
    throw CFileException(CFileException::OsErrorToCause(osError), osError, m_strFileName);
}

void CFile::Write(const void* data, UINT count)
{
    const char* p = static_cast<const char*>(data);
    // A write may be partial: if 60 of 100 bytes are written, the next turn sends the other 40. A
    // count of 0 does nothing.
    while (count > 0) {
        DWORD written = 0;
        if (!::WriteFile(m_hFile, p, count, &written, nullptr))
            Throw(static_cast<LONG>(::GetLastError()));
        // Success without progress would repeat forever, so it is reported as a full disk.
        if (written == 0)
            Throw(ERROR_DISK_FULL);
        p += written;
        count -= written;
    }
}

void CFile::Close()
{
    if (m_hFile == INVALID_HANDLE_VALUE)
        return;
    HANDLE h = m_hFile;
    // Cleared before closing, so that after a throw the destructor does not close the handle
    // again.
    m_hFile = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(h))
        Throw(static_cast<LONG>(::GetLastError()));
}

void CStdioFile::WriteString(const char* text)
{
    // Writes neither the terminating null nor a line ending; a null text writes nothing.
    if (text)
        Write(text, static_cast<UINT>(std::strlen(text)));
}

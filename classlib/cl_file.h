// Files: CFile over a Win32 file handle, CStdioFile with text lines, and
// CFileException, the class library's one exception. Open answers a
// result (and fills an exception given to it); Write, WriteString and
// Close throw CFileException by value when the system refuses, so that a
// writer of many lines can catch once. User-interface thread or any one
// thread per object.
#pragma once

#include "cl_basics.h"

class CFileException {
public:
    enum Cause {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };
    CFileException() = default;
    CFileException(int cause, LONG osError, const char* fileName)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName)
    {
    }

    int m_cause = none;
    LONG m_lOsError = 0;  // the system's error code (GetLastError)
    CString m_strFileName;

    // The text for the user: the file's name and the system's description
    // of the error, cut to fit `max` characters with the NUL. FALSE (and an
    // empty text) when `max` is 0 or nothing went wrong.
    BOOL GetErrorMessage(char* text, UINT max, UINT* helpContext = nullptr) const;
    static int OsErrorToCause(LONG osError);
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoTruncate = 0x2000,
        modeCreate = 0x1000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };

    CFile() = default;
    virtual ~CFile();  // closes an open file, errors ignored
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    HANDLE m_hFile = INVALID_HANDLE_VALUE;

    // modeCreate makes the file or empties it (unless modeNoTruncate).
    // FALSE on failure, with the cause in `error` when one is given.
    virtual BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);
    // Writes all `count` bytes or throws (diskFull for a short write).
    virtual void Write(const void* data, UINT count);
    virtual void Close();  // throws when the system reports an error
    const CString& GetFilePath() const { return m_strFileName; }

protected:
    [[noreturn]] void Throw(LONG osError) const;
    CString m_strFileName;
};

// Text lines: written as they are (no line-end translation), so that the
// bytes of the file are exactly the text given.
class CStdioFile : public CFile {
public:
    void WriteString(const char* text);
};

// Skin loading: the skin host every skinned window reaches the skin
// through, the skin file reader SkinInfo (window and object rectangles,
// object bitmap files) and the loaded skin bitmaps. The skin folder is only
// read, never written. User-interface thread only.
#pragma once

#include "classlib/classlib.h"

class ViewerConfig;
class SkinInfo;
class SkinButton;
class TextButton;
class CameraTreeOwner;

// What the skin needs from the program: the one SkinInfo, the language
// texts and the language fonts. The application object installs its own;
// until then (and in tests) a default serves: a SkinInfo on the program's
// skin folder, the English defaults and plain fonts.
class SkinHost {
public:
    virtual ~SkinHost() = default;
    virtual SkinInfo* Skin() = 0;
    virtual ViewerConfig* Config() = 0;  // may be null
    // Makes `font` and answers it (null for a null font). The default makes
    // a plain font of that face in the default character set.
    virtual CFont* CreateLangFont(CFont* font, int height, int weight, BYTE quality, BYTE pitchAndFamily,
                                  const char* face);
    virtual CameraTreeOwner* TreeOwner() { return nullptr; }  // the main frame, once it exists
};
void SetSkinHost(SkinHost* host);  // null restores the default
SkinHost* GetSkinHost();
// A language text through the host's configuration, `def` without one.
CString SkinText(const char* section, const char* key, const char* def);

// Reads a skin bitmap file into a device-dependent bitmap compatible with
// the screen; null when the file is missing, short or not a skin bitmap.
HBITMAP LoadSkinBitmapFile(const char* path);
// The same into `to`: 1 when a bitmap was made, else 0 (what `to` held
// stays).
int AttachSkinBitmapFile(CBitmap& to, const char* path);
// Copies the rectangle sx, sy, sw, sh of `bmp` to x, y, w, h of `dc`,
// stretched when the sizes differ; nothing without a bitmap or when either
// rectangle is empty.
void DrawBitmapPart(CDC* dc, HBITMAP bmp, int x, int y, int w, int h, int sx, int sy, int sw, int sh);

class SkinBitmap {
public:
    virtual ~SkinBitmap() = default;
    CBitmap m_bitmap;
    CRect m_rect;  // in the client coordinates of the window that draws it

    // 1 when a bitmap was made from the file, else 0 (the old one stays).
    int Load(const char* path) { return AttachSkinBitmapFile(m_bitmap, path); }
    bool HasBitmap() const { return m_bitmap.m_hObject != nullptr; }
    CSize BitmapSize() const;
    // Copies the bitmap at its rectangle's size to the rectangle.
    void Draw(CDC* dc) const;
};

enum { kSkinMaxButtonCount = 64 };  // more than any skin panel holds

class SkinInfo {
public:
    SkinInfo();                                // the "Skin" folder beside the program
    explicit SkinInfo(const CString& folder);  // a skin folder given with a trailing backslash
    virtual ~SkinInfo() = default;

    static CString GetModuleDirectory();  // with a trailing backslash
    const CString& SkinFolder() const { return m_folder; }
    const CString& SkinFile() const { return m_file; }

    BOOL LoadObjectBitmap(const char* section, int index, SkinBitmap& bitmap);
    BOOL LoadTextButtonBitmap(const char* section, int index, TextButton& button);
    // Index -1: the section's "ButtonCount" (0 to kSkinMaxButtonCount).
    int CreateSkinButton(const char* section, const char* caption, CWnd* parent, UINT id, int index, SkinButton* button,
                         int type);
    void PlaceObjectWindow(const char* section, int index, CWnd* wnd);
    CRect PlaceWindow(const char* section, CWnd* wnd);
    CRect GetObjectRect(const char* section, int index);
    void GetDateTimeRects(const char* section, CRect* date, CRect* time);
    BOOL ApplyScrollBarSkin(CWnd* control);

    int ReadInt(const char* section, const char* key) const;
    // Full path of the object's file, empty when the key is missing or the
    // name could leave the skin folder.
    CString ObjectPath(const char* section, int index) const;
    CString FilePath(const char* name) const;

private:
    // The rectangle of keys `prefix`_x, _y, _width and _height.
    CRect ReadRect(const char* section, const char* prefix) const;

    CString m_folder;
    CString m_file;
};

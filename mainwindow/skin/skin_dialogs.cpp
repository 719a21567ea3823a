/*
 * Runs the skinned dialogs (message box, information text, rotation interval, loading bar, splash)
 * and a logo window whose double-click opens the about text. A caller first stores texts or timing
 * through a setter or ShowModal; OnInitDialog then reads them, loads bitmaps through Skin() and
 * subclasses the template's controls, so the setters must run before the dialog is created.
 * Painting writes captions into a BitmapCopy and blits the result, leaving the loaded bitmaps
 * unchanged for the next paint. Without a skin or a bitmap the matching drawing is skipped. The
 * message box and the loading bar can also end by timer 0.
 */
#include "skin_dialogs.h"

#include "skin_geometry.h"
#include "viewer_services/config/viewer_config.h"

#include <cstdio>
#include <string>

namespace {

// A working copy of a skin bitmap to draw text into, so that the loaded
// bitmap itself never changes.
class BitmapCopy {
public:
    // An empty source returns before m_old is set, which is what Valid() tests, so callers must
    // check Valid() before drawing.
    BitmapCopy(CDC* dc, const SkinBitmap& src)
    {
        m_size = src.BitmapSize();
        m_dc.CreateCompatibleDC(dc);
        if (m_size.cx <= 0 || m_size.cy <= 0)
            return;
        // Made compatible with the target dc, not with m_dc: a fresh memory DC holds a monochrome
        // bitmap, and the copy would lose its colours.
        m_bmp.CreateCompatibleBitmap(dc, m_size.cx, m_size.cy);
        m_old = ::SelectObject(m_dc.m_hDC, m_bmp.m_hObject);
        CDC srcDc;
        srcDc.CreateCompatibleDC(dc);
        HGDIOBJ old = ::SelectObject(srcDc.m_hDC, src.m_bitmap.m_hObject);
        m_dc.BitBlt(0, 0, m_size.cx, m_size.cy, &srcDc, 0, 0, SRCCOPY);
        ::SelectObject(srcDc.m_hDC, old);
    }
    // Members are destroyed in reverse order, so m_bmp goes before m_dc. The bitmap has to be
    // selected out first, because GDI does not delete a bitmap that is still selected into a DC.
    ~BitmapCopy()
    {
        if (m_old)
            ::SelectObject(m_dc.m_hDC, m_old);
    }
    bool Valid() const { return m_old != nullptr; }
    CDC& Dc() { return m_dc; }
    CSize Size() const { return m_size; }
    HBITMAP Bitmap() const { return static_cast<HBITMAP>(m_bmp.m_hObject); }

private:
    CDC m_dc;
    CBitmap m_bmp;
    CSize m_size;
    HGDIOBJ m_old = nullptr;
};

// The caption text in white on the copy of a caption bitmap, from x = 10
// and vertically near the middle, wrapped at the bitmap's right edge.
void WriteCaptionText(BitmapCopy& copy, CFont* font, const CString& text)
{
    CDC& m = copy.Dc();
    CFont* old = m.SelectObject(font);
    m.SetBkMode(TRANSPARENT);
    m.SetTextColor(RGB(255, 255, 255));
    // The top is half the height less 5: a bitmap 30 high starts its text at y = 10.
    CRect r(10, (copy.Size().cy - 10) / 2, copy.Size().cx, copy.Size().cy);
    m.DrawText(text, &r, DT_WORDBREAK);
    if (old)
        m.SelectObject(old);
}

// May return null, so callers test it. The host itself is not tested and must exist before any of
// these windows is used.
SkinInfo* Skin() { return GetSkinHost()->Skin(); }

void SetItemText(CWnd* dlg, int id, const CString& text) { ::SetDlgItemTextA(dlg->m_hWnd, id, text); }

}  // namespace

// ---------------------------------------------------------------- SkinDialog

BEGIN_MESSAGE_MAP(SkinDialog, CDialog)
    ON_WM_NCHITTEST()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

LRESULT SkinDialog::OnNcHitTest(CPoint p)
{
    // Reporting the client area as caption lets the user drag the dialog by its background. In
    // exchange, clicks there reach the dialog as non-client messages, so a client mouse handler
    // added to a derived class would not see them.
    LRESULT hit = Default();
    return hit == HTCLIENT ? HTCAPTION : hit;
}

// The m_background used here is the dialog's brush, a different member from the bitmaps of that
// name that CDlgMessageBox and CDlgLoadingBar paint. Until the brush exists, all colours stay at
// the defaults.
HBRUSH SkinDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT type)
{
    if (!m_background.m_hObject)
        return reinterpret_cast<HBRUSH>(Default());
    if (type == CTLCOLOR_STATIC && m_statics == kStaticsOnBackground) {
        dc->SetTextColor(RGB(255, 255, 255));
        // Transparent text mode lets the background brush show behind the letters instead of a
        // solid text box.
        dc->SetBkMode(TRANSPARENT);
        return m_background;
    }
    if (type == CTLCOLOR_DLG)
        return m_background;
    return reinterpret_cast<HBRUSH>(Default());
}

// The text is written into the copy first, so caption and text reach the screen in one blit.
// BitBlt does not scale: m_rect gives both the place and the size of the part shown.
void SkinDialog::DrawCaption(CDC* dc, const SkinBitmap& caption, const CString& text)
{
    BitmapCopy copy(dc, caption);
    if (!copy.Valid())
        return;
    WriteCaptionText(copy, GetFont(), text);
    const CRect& to = caption.m_rect;
    dc->BitBlt(to.left, to.top, to.Width(), to.Height(), &copy.Dc(), 0, 0, SRCCOPY);
}

void SkinDialog::CreateCloseButton(SkinButton& button, UINT id, const char* section, bool topRight)
{
    if (SkinInfo* skin = Skin())
        skin->CreateSkinButton(section, "", this, id, 2, &button, SkinButton::kPush);
    // The button may not have been created, hence the handle test. Only the width is taken from
    // the screen rectangle, so it needs no conversion: with a client width of 400 and a button 20
    // wide, the left edge is 400 - 11 - 20 = 369.
    if (topRight && button.m_hWnd) {
        CRect c, b;
        GetClientRect(&c);
        button.GetWindowRect(&b);
        button.SetWindowPos(nullptr, c.Width() - 11 - b.Width(), 11, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// ---------------------------------------------------------------- SkinFramedDialog

BEGIN_MESSAGE_MAP(SkinFramedDialog, SkinDialog)
    ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL SkinFramedDialog::OnInitDialog()
{
    // Derived dialogs call this first and then set their window text, which OnPaint reads as the
    // caption.
    if (SkinInfo* skin = Skin()) {
        skin->LoadObjectBitmap("LogsView", 0, m_frame);
        skin->LoadObjectBitmap("CaptionBar", 0, m_caption);
    }
    // With the id IDCANCEL the button uses the normal cancel handling of the dialog, so this class
    // maps no click handler for it.
    CreateCloseButton(m_close, IDCANCEL, "CaptionBar", true);
    return TRUE;
}

// The caption strip: left end, the middle stretched over the client width,
// right end. Then the frame below it: corners at their places, edges
// stretched between them; the interior is the dialog's background.
void SkinFramedDialog::OnPaint()
{
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    // The caption rectangle spans all three cells of the strip. With a strip 90 wide and a client
    // width of 400, the ends are 30 each at x = 0 and 370, and the middle cell is stretched to
    // 340.
    const int capCell = m_caption.m_rect.Width() / 3, capH = m_caption.m_rect.Height();
    if (capCell > 0 && capCell < c.Width()) {
        BitmapCopy copy(&dc, m_caption);
        if (copy.Valid()) {
            WriteCaptionText(copy, GetFont(), GetWindowText());
            CDC& m = copy.Dc();
            dc.BitBlt(0, 0, capCell, capH, &m, 0, 0, SRCCOPY);
            dc.StretchBlt(capCell, 0, c.Width() - 2 * capCell, capH, &m, capCell, 0, capCell, capH, SRCCOPY);
            dc.BitBlt(c.Width() - capCell, 0, capCell, capH, &m, 2 * capCell, 0, SRCCOPY);
        }
    }
    // Unlike the caption, the frame rectangle is the size of one cell; the bitmap holds eight of
    // them side by side. With cells of 10 by 10, a caption 30 high and a client area of 400 by
    // 300, the top edge is stretched to 380 and the sides run from y = 40 to 290.
    const int fw = m_frame.m_rect.Width(), fh = m_frame.m_rect.Height();
    if (fw > 0 && fh > 0 && fw < c.Width() && m_frame.HasBitmap()) {
        HBITMAP f = m_frame.m_bitmap;
        const int top = capH, bottom = c.Height() - fh, right = c.Width() - fw;
        DrawBitmapPart(&dc, f, 0, top, fw, fh, 0, 0, fw, fh);                               // top-left
        DrawBitmapPart(&dc, f, fw, top, right - fw, fh, fw, 0, fw, fh);                     // top
        DrawBitmapPart(&dc, f, right, top, fw, fh, 2 * fw, 0, fw, fh);                      // top-right
        DrawBitmapPart(&dc, f, 0, bottom, fw, fh, 3 * fw, 0, fw, fh);                       // bottom-left
        DrawBitmapPart(&dc, f, fw, bottom, right - fw, fh, 4 * fw, 0, fw, fh);              // bottom
        DrawBitmapPart(&dc, f, right, bottom, fw, fh, 5 * fw, 0, fw, fh);                   // bottom-right
        DrawBitmapPart(&dc, f, 0, top + fh, fw, bottom - top - fh, 6 * fw, 0, fw, fh);      // left
        DrawBitmapPart(&dc, f, right, top + fh, fw, bottom - top - fh, 7 * fw, 0, fw, fh);  // right
    }
}

// ---------------------------------------------------------------- CDlgMessageBox

BEGIN_MESSAGE_MAP(CDlgMessageBox, SkinDialog)
    ON_WM_PAINT()
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_BN_CLICKED(IDC_SKIN_CLOSE, OnCloseButton)
END_MESSAGE_MAP()

INT_PTR CDlgMessageBox::ShowModal(const char* text, int type, UINT timeoutMs)
{
    // Stored before DoModal because OnInitDialog and OnPaint read these members while it runs. A
    // null text becomes an empty one.
    m_text = text ? text : "";
    m_type = type;
    m_timeout = timeoutMs;
    return DoModal();
}

BOOL CDlgMessageBox::OnInitDialog()
{
    if (SkinInfo* skin = Skin()) {
        skin->LoadObjectBitmap("MessageBox", 0, m_background);
        skin->LoadObjectBitmap("CaptionBar", 0, m_caption);
    }
    CreateCloseButton(m_close, IDC_SKIN_CLOSE, "CaptionBar", false);
    if (SkinInfo* skin = Skin())
        skin->PlaceWindow("MessageBox", this);
    m_ok.SubclassDlgItem(IDOK, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    // Type 0 shows OK alone, centred over the span both buttons took. With OK at 100 to 180 and
    // Cancel at 220 to 300, left is 100 + 100 - 40 = 160. The rectangles are converted to client
    // coordinates because SetWindowPos places a child relative to its parent.
    if (m_type == 0 && m_ok.m_hWnd && m_cancel.m_hWnd) {
        CRect ok, cancel;
        m_ok.GetWindowRect(&ok);
        m_cancel.GetWindowRect(&cancel);
        ScreenToClient(&ok);
        ScreenToClient(&cancel);
        int left = ok.left + (cancel.right - ok.left) / 2 - ok.Width() / 2;
        m_ok.SetWindowPos(nullptr, left, ok.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        m_cancel.ShowWindow(SW_HIDE);
    }
    // A timeout of 0 starts no timer, so the box waits for the user.
    if (m_timeout)
        SetTimer(0, m_timeout);
    SetWindowText(SkinText("General", "ProductName", "Zarvo View"));
    m_ok.SetWindowText(SkinText("Authentification", "OK", "OK"));
    m_cancel.SetWindowText(SkinText("Authentification", "Cancel", "Cancel"));
    return TRUE;
}

void CDlgMessageBox::OnPaint()
{
    CPaintDC dc(this);
    DrawCaption(&dc, m_caption, GetWindowText());
    BitmapCopy copy(&dc, m_background);
    if (!copy.Valid())
        return;
    CDC& m = copy.Dc();
    const CRect& bg = m_background.m_rect;
    // The OK button's live position limits the text area, so the text follows the button if the
    // template changes.
    CRect ok;
    m_ok.GetWindowRect(&ok);
    ScreenToClient(&ok);
    CFont* old = m.SelectObject(GetFont());
    m.SetBkMode(TRANSPARENT);
    m.SetTextColor(RGB(255, 255, 255));
    CSize one = m.GetTextExtent(m_text);
    // Text narrower than the background goes on one centred line. With a background 300 wide at
    // top 30, text 120 wide and OK at 130, it starts at x = 90, y = 45 inside the copy.
    if (one.cx < bg.Width()) {
        m.TextOut((bg.Width() - one.cx) / 2, (ok.top - bg.top) / 2 - 5, m_text);
    } else {
        CRect measure(0, 0, bg.Width(), 0);
        // DT_CALCRECT draws nothing; it only sets the rectangle to the size of the wrapped text.
        m.DrawText(m_text, &measure, DT_WORDBREAK | DT_CALCRECT);
        // A text taller than the space between the caption and the OK
        // button is cut to that space and ends with an ellipsis.
        const int room = ok.top - m_caption.m_rect.bottom;
        // The height is limited to the room and never negative. With 100 of room, text 140 high
        // gets 0 to 100, and text 60 high gets 20 to 80.
        const int h = measure.Height() < room ? measure.Height() : (room > 0 ? room : 0);
        const int cy = room / 2;
        // The bottom is the top plus h rather than cy + h / 2, so an odd height does not lose a
        // row to the division.
        CRect r(bg.Width() / 2 - measure.Width() / 2, cy - h / 2, bg.Width() / 2 + measure.Width() / 2, cy - h / 2 + h);
        // DT_EDITCONTROL leaves out a last line that would be only partly visible.
        m.DrawText(m_text, &r, DT_WORDBREAK | DT_CENTER | DT_END_ELLIPSIS | DT_EDITCONTROL);
    }
    if (old)
        m.SelectObject(old);
    dc.BitBlt(bg.left, bg.top, bg.Width(), bg.Height(), &m, 0, 0, SRCCOPY);
}

void CDlgMessageBox::OnTimer(UINT_PTR id)
{
    // The timer repeats, so it is stopped before the dialog ends. A timeout returns IDOK even when
    // a Cancel button is shown; callers cannot tell it from a click on OK.
    if (id != 0)
        return;
    KillTimer(0);
    EndDialog(IDOK);
}

// ---------------------------------------------------------------- CDlgInformation

void CDlgInformation::SetTexts(const char* title, const char* group, const char* body)
{
    m_title = title ? title : "";
    m_group = group ? group : "";
    m_body = body ? body : "";
}

BOOL CDlgInformation::OnInitDialog()
{
    // The base call loads the frame and creates the close button. Each SubclassDlgItem below must
    // come before the text is set through that control object, which has no window until then.
    SkinFramedDialog::OnInitDialog();
    SetWindowText(m_title);
    m_ok.SubclassDlgItem(IDOK, this);
    m_ok.SetWindowText(SkinText("Holiday", "OK", "OK"));
    m_panel.SubclassDlgItem(IDC_INFO_GROUP, this);
    m_panel.SetTitle(m_group);
    SetItemText(this, IDC_INFO_BODY, m_body);
    return TRUE;
}

// ---------------------------------------------------------------- CDlgRotationInterval

BOOL CDlgRotationInterval::OnInitDialog()
{
    SkinFramedDialog::OnInitDialog();
    SetWindowText(SkinText("Rotaion", "Title", "Set for rotation"));
    SetItemText(this, IDC_ROTATION_LABEL, SkinText("Rotaion", "RotationInterval", "Interval"));
    m_ok.SubclassDlgItem(IDOK, this);
    m_ok.SetWindowText(SkinText("Rotaion", "OK", "OK"));
    m_list.SubclassDlgItem(IDC_ROTATION_LIST, this);
    const CString unit = SkinText("Setup", "Sec", "sec");
    ViewerConfig* config = GetSkinHost()->Config();
    // Without a config, -1 matches no entry, so nothing is preselected. The same happens with a
    // configured interval that is not in the list, such as 12.
    const int current = config ? config->RotationInterval : -1;
    for (int seconds : {7, 10, 15, 20, 30, 60}) {
        CString entry;
        entry.Format("%d ", seconds);
        entry += unit;  // the unit is plain text, never a format
        int at = m_list.AddString(entry);
        if (at < 0)
            continue;
        // The seconds are stored with the entry at the index AddString returned, so OnOK need not
        // parse the text and the order of the list does not matter.
        m_list.SetItemData(at, static_cast<DWORD_PTR>(seconds));
    }
    // A separate pass, because in a sorted list a later insertion could shift an index found
    // earlier.
    for (int i = 0; i < m_list.GetCount(); ++i) {
        if (static_cast<int>(m_list.GetItemData(i)) == current)
            m_list.SetCurSel(i);
    }
    return TRUE;
}

void CDlgRotationInterval::OnOK()
{
    // With nothing selected or no config, the dialog closes and leaves the interval as it was.
    int sel = m_list.m_hWnd ? m_list.GetCurSel() : CB_ERR;
    ViewerConfig* config = GetSkinHost()->Config();
    if (sel != CB_ERR && config) {
        int seconds = static_cast<int>(m_list.GetItemData(sel));
        // The running config changes first, then its profile file. Without a profile file the
        // choice lives only in the config object.
        config->RotationInterval = seconds;
        if (ProfileFile* file = config->GetProfileFile())
            file->WriteString(config->IniPath, "General", "RotationInterval", std::to_string(seconds));
    }
    EndDialog(IDOK);
}

// ---------------------------------------------------------------- CDlgLoadingBar

BEGIN_MESSAGE_MAP(CDlgLoadingBar, SkinDialog)
    ON_WM_PAINT()
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_SKIN_CLOSE, OnCloseButton)
END_MESSAGE_MAP()

void CDlgLoadingBar::SetTiming(UINT intervalMs, int steps)
{
    m_interval = intervalMs;
    m_steps = steps;
}

BOOL CDlgLoadingBar::OnInitDialog()
{
    if (SkinInfo* skin = Skin()) {
        // The section name is a lookup key passed exactly as spelled; changing it here alone would
        // look up a different section.
        skin->LoadObjectBitmap("Laodingbar", 0, m_background);
        skin->LoadObjectBitmap("Laodingbar", 1, m_block);
        skin->LoadObjectBitmap("Laodingbar", 3, m_caption);
    }
    CreateCloseButton(m_close, IDC_SKIN_CLOSE, "Laodingbar", false);
    if (SkinInfo* skin = Skin()) {
        skin->PlaceWindow("Laodingbar", this);
        m_blockArea = skin->GetObjectRect("Laodingbar", 4);
    }
    SetTimer(0, m_interval);
    return TRUE;
}

BOOL CDlgLoadingBar::PreTranslateMessage(MSG* msg)
{
    if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP || msg->message == WM_CHAR) &&
        (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
        return TRUE;  // the bar ends by its close button or its steps only
    return SkinDialog::PreTranslateMessage(msg);
}

// Four blocks are drawn with a gap of one block width between them, and each tick moves them by
// two widths. With left 20, width 10 and m_ticks 3, they stand at 80, 100, 120 and 140. Blocks
// that start left of the area are skipped.
void CDlgLoadingBar::OnPaint()
{
    CPaintDC dc(this);
    DrawCaption(&dc, m_caption, m_text);
    m_background.Draw(&dc);
    const int bw = m_block.m_rect.Width();
    if (!m_block.HasBitmap() || bw <= 0)
        return;
    for (int k = 0; k < 4; ++k) {
        int x = m_block.m_rect.left + 2 * bw * (m_ticks + k);
        if (x < m_blockArea.left)
            continue;
        const int bh = m_block.m_rect.Height();
        DrawBitmapPart(&dc, m_block.m_bitmap, x, m_block.m_rect.top, bw, bh, 0, 0, bw, bh);
    }
}

void CDlgLoadingBar::OnTimer(UINT_PTR id)
{
    if (id != 0)
        return;
    ++m_ticks;
    // No erase is needed because OnPaint draws the background again before the blocks.
    InvalidateRect(&m_blockArea, FALSE);
    const int n = LoadingBarCrossTicks(m_blockArea.Width(), m_block.m_rect.Width());
    // Each finished pass takes n off the remaining steps and returns before the end test. With n =
    // 5 and 12 steps, the sixth tick leaves 7, the twelfth leaves 2, and the third tick of the
    // next pass finds 2 < 3 and finishes.
    if (m_ticks > n) {
        m_ticks = 0;
        m_steps -= n;
        return;
    }
    if (m_steps < m_ticks)
        Finish();
}

void CDlgLoadingBar::Finish()
{
    KillTimer(0);
    // Set also when the steps simply run out, so a true result from PumpMessages means the bar has
    // ended, not that the user closed it.
    m_cancelled = true;
    EndDialog(IDCANCEL);
}

// Keeps the window responsive while the caller works on the same thread. It drains messages for
// all windows of the thread, so other handlers can run inside this call; callers must allow for
// that.
bool CDlgLoadingBar::PumpMessages()
{
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PM_REMOVE has taken the quit message off the queue, so it is posted again for the outer
        // loop. Without the break, this loop would fetch it again and never end.
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Runs the PreTranslateMessage filters, so the loading bar's block on Enter and Escape
        // works here too.
        if (!AfxPreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
    return m_cancelled;
}

// ---------------------------------------------------------------- CDlgSplash

BEGIN_MESSAGE_MAP(CDlgSplash, SkinDialog)
END_MESSAGE_MAP()

void CDlgSplash::SetImage(int width, int height, const char* file)
{
    m_width = width;
    m_height = height;
    m_file = file ? file : "";
}

BOOL CDlgSplash::OnInitDialog()
{
    SetItemText(this, IDC_SPLASH_TEXT,
                SkinText("General", "LoadingMsg", "Loading ZarvoView Program now. \nWaiting for a minute Please..."));
    // Hidden while the controls are resized and the picture is loaded, then shown once at its
    // final place.
    ShowWindow(SW_HIDE);
    CWnd* picture = GetDlgItem(IDC_SPLASH_PICTURE);
    if (picture)
        picture->SetWindowPos(nullptr, 0, 0, m_width, m_height, SWP_NOZORDER | SWP_NOACTIVATE);
    // The extra 25 is the height of the status line placed under the picture below.
    SetWindowPos(nullptr, 0, 0, m_width, m_height + 25, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SkinInfo* skin = Skin();
    HBITMAP bmp = skin ? LoadSkinBitmapFile(skin->FilePath(m_file)) : nullptr;
    CWnd* text = GetDlgItem(IDC_SPLASH_TEXT);
    if (bmp && picture) {
        // m_picture keeps the handle, since the static control does not take ownership of a bitmap
        // it is given.
        m_picture.Attach(bmp);
        if (text)
            text->ShowWindow(SW_HIDE);
        ::SendMessageA(picture->m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp));
        // A static control may resize itself to its new image, so the intended size is set again.
        picture->SetWindowPos(nullptr, 0, 0, m_width, m_height, SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (text) {
        text->ShowWindow(SW_SHOW);
    }
    // A positive m_screen width replaces the primary screen's size. On 1920 by 1080, a picture of
    // 400 by 275 puts the window at 760, 390.
    CSize screen = m_screen.cx > 0 ? m_screen : CSize(::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    SetWindowPos(nullptr, (screen.cx - m_width) / 2, (screen.cy - m_height - 25) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (CWnd* status = GetDlgItem(IDC_SPLASH_STATUS))
        status->SetWindowPos(nullptr, 0, m_height, m_width, 25, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(SW_SHOW);
    return TRUE;
}

void CDlgSplash::SetStatus(const char* text)
{
    CString s("   ");
    s += text ? text : "";
    SetItemText(this, IDC_SPLASH_STATUS, s);
    SetWindowText(s);
    // Paints at once instead of waiting for the next WM_PAINT, so the status appears even while
    // the caller is busy and runs no message loop.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_ALLCHILDREN);
}

// ---------------------------------------------------------------- LogoWnd

BEGIN_MESSAGE_MAP(LogoWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

BOOL LogoWnd::Create(CWnd* parent, UINT id)
{
    // Created with an empty rectangle, so nothing is visible until the window is given a size.
    return CWnd::Create(nullptr, "LogoWnd", WS_VISIBLE, CRect(0, 0, 0, 0), parent, id);
}

int LogoWnd::OnCreate(LPCREATESTRUCTA cs)
{
    // Returning -1 cancels the creation of the window. A missing skin does not: the window then
    // just paints nothing.
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    if (SkinInfo* skin = Skin())
        skin->LoadObjectBitmap("LogoWnd", 0, m_logo);
    return 0;
}

void LogoWnd::OnPaint()
{
    // Constructed before the bitmap test because it validates the update region; returning without
    // it would bring WM_PAINT back endlessly.
    CPaintDC dc(this);
    if (!m_logo.HasBitmap())
        return;
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    HGDIOBJ old = ::SelectObject(mem.m_hDC, m_logo.m_bitmap.m_hObject);
    const CRect& r = m_logo.m_rect;
    // The whole bitmap is scaled to the skin rectangle, and pixels of exactly the key colour are
    // left unpainted.
    CSize size = m_logo.BitmapSize();
    ::TransparentBlt(dc.m_hDC, r.left, r.top, r.Width(), r.Height(), mem.m_hDC, 0, 0, size.cx, size.cy,
                     RGB(71, 70, 69));
    ::SelectObject(mem.m_hDC, old);
}

// Reads the version resource of the running executable into a buffer and looks the string up
// there. Any failure gives an empty string.
CString ProgramFileVersion()
{
    char path[MAX_PATH] = "";
    ::GetModuleFileNameA(nullptr, path, sizeof path);
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeA(path, &handle);
    if (!size)
        return CString();
    std::string block(size, '\0');
    if (!::GetFileVersionInfoA(path, 0, size, &block[0]))
        return CString();
    auto query = [&](WORD lang, WORD codepage) -> CString {
        char name[64];
        // Language and code page form the key as four hex digits each: 0x0409 and 1252 give
        // 040904E4.
        std::snprintf(name, sizeof name, "\\StringFileInfo\\%04X%04X\\FileVersion", lang, codepage);
        void* value = nullptr;
        UINT len = 0;
        if (::VerQueryValueA(&block[0], name, &value, &len) && value && len)
            return CString(static_cast<const char*>(value));
        return CString();
    };
    WORD* trans = nullptr;
    UINT tlen = 0;
    CString v;
    // The length is in bytes, and one language and code page pair takes 4. Only the first pair is
    // used; if it yields nothing, the user's language with code page 1252 is tried.
    if (::VerQueryValueA(&block[0], "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&trans), &tlen) && trans &&
        tlen >= 4)
        v = query(trans[0], trans[1]);
    if (v.IsEmpty())
        v = query(::GetUserDefaultLangID(), 1252);
    return v;
}

CString LogoWnd::AboutBody()
{
    m_version = ProgramFileVersion().Left(15);
    CString text = SkinText("General", "ABOUT_Comment",
                            "Zarvo View\n"
                            "Network video recorder for Zarvo IP cameras\n"
                            "Version %s built on %s\n"
                            "Copyright (C) Zarvo. All rights reserved.\n"
                            "Unauthorized copying or distribution is prohibited.");
    // The text fills its two placeholders in order; it is not handed to a
    // formatting function, so any other % in a translation stays as it is.
    const char* values[2] = {m_version, "Nov 27 2009"};
    CString out;
    int next = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        // "V %s, 5%" with version 1.2 becomes "V 1.2, 5%". A third %s is copied unchanged, and a %
        // at the very end is never read past.
        if (next < 2 && text[i] == '%' && i + 1 < text.GetLength() && text[i + 1] == 's') {
            out += values[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void LogoWnd::OnLButtonDblClk(UINT flags, CPoint p)
{
    CDlgInformation about;
    CString body = AboutBody();
    // Set before DoModal, whose OnInitDialog puts the texts into the controls; the empty group
    // leaves the panel without a title.
    about.SetTexts(SkinText("General", "ABOUT_Title", "About ZarvoView"), "", body);
    about.DoModal();
}

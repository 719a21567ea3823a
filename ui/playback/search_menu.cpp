/*
 * Hosts the playback search controls and connects them to the search panel object it owns. Bind
 * hands that panel the calendar's and the bars' models, with this window as its view. Calendar,
 * bar and button messages are forwarded to the panel, which acts back through the view methods at
 * the end: they invalidate children, set the play button or ask for a file name. The message
 * handlers check Bound first, so input that arrives before Bind is dropped.
 */
#include "search_menu.h"

#include <commdlg.h>

#include "search_camera_wnd.h"

namespace {

const char kSection[] = "SearchMenu";
// The index is the map number used throughout: 0 hour, 1 minute, 2 second, the same in m_maps,
// OnMapSelect and InvalidateMap.
const char* const kMapSections[3] = {"SearchHourMap", "SearchMinMap", "SearchSecMap"};

// A button's command id, its object number in the skin section and its type. A row's index in
// kButtons is also its index in m_buttons: OnCreate fills the buttons by it and ButtonOf finds
// them by it, so the two arrays must keep the same length and order.
struct ButtonSpec {
    UINT id;
    int object;
    int type;
};
// In the order they are created.
const ButtonSpec kButtons[9] = {
    {kCmdFirstPicture, 2, SkinButton::kPush}, {kCmdPreviousFrame, 3, SkinButton::kPush},
    {kCmdPlayPause, 5, SkinButton::kToggle},  {kCmdNextFrame, 7, SkinButton::kPush},
    {kCmdLastPicture, 8, SkinButton::kPush},  {kCmdPreviousCamera, 9, SkinButton::kPush},
    {kCmdNextCamera, 10, SkinButton::kPush},  {kCmdSnapshot, 12, SkinButton::kToggle},
    {kCmdPrint, 13, SkinButton::kToggle},
};

}  // namespace

BEGIN_MESSAGE_MAP(SearchMenu, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_MESSAGE(WM_CALENDAR_SELECT, OnCalendarSelect)
    ON_MESSAGE(WM_TIMEMAP_SELECT, OnMapSelect)
    ON_COMMAND_RANGE(kCmdFirstPicture, kCmdPrint, OnButton)
END_MESSAGE_MAP()

SearchMenu::SearchMenu() : m_panel(CalendarWnd::Today()) {}

void SearchMenu::Bind(PlaybackController* playback, StreamController* stream, SearchPanelRecordings* recordings,
                      SearchPanelFrame* frame, SearchPanelDisplay* display, SearchCameraWnd* tree)
{
    SearchPanelParts parts;
    parts.playback = playback;
    parts.stream = stream;
    parts.recordings = recordings;
    parts.frame = frame;
    parts.display = display;
    parts.view = this;
    parts.tree = tree;
    // The panel gets the models, not the windows, so Bind does not depend on the children having
    // been created.
    parts.calendar = &m_calendar.Model();
    for (int i = 0; i < 3; ++i)
        parts.maps[i] = &m_maps[i].Model();
    m_panel.Bind(parts);  // also gives the maps their 24, 60 and 60 cells
    // The tree keeps the address of m_panel, so this object must outlive the tree's use of it.
    if (tree)
        tree->SetPanel(&m_panel);
}

BOOL SearchMenu::Create(const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(nullptr, "SearchMenu", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, parent, id);
}

int SearchMenu::OnCreate(LPCREATESTRUCTA cs)
{
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    SkinInfo* skin = GetSkinHost()->Skin();
    // The calendar's rectangle comes from the skin, so without one the creation of the whole
    // window fails.
    if (!skin)
        return -1;
    m_calendar.SetStyle(kCalendarSearch);
    if (!m_calendar.Create(skin->GetObjectRect(kSection, 1), this, 0))
        return -1;
    for (int i = 0; i < 3; ++i) {
        if (!m_maps[i].Create(CRect(0, 0, 0, 0), this, 0))
            return -1;
        skin->PlaceWindow(kMapSections[i], &m_maps[i]);
    }
    skin->LoadObjectBitmap(kSection, 0, m_background);
    m_nameRect = skin->GetObjectRect(kSection, 11);
    for (int i = 0; i < 9; ++i)
        skin->CreateSkinButton(kSection, "", this, kButtons[i].id, kButtons[i].object, &m_buttons[i], kButtons[i].type);
    if (!m_disk.Create(nullptr, "HDDProgress", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 0))
        return -1;
    skin->PlaceWindow("HDDProgress", &m_disk);
    return 0;
}

CRect SearchMenu::NameArea() const
{
    // Moves the skin's rectangle down 5 pixels without changing its size: top 100 and bottom 120
    // become 105 and 125. OnPaint and InvalidateName both use the result, so the area invalidated
    // is the one the name is drawn in.
    CRect r = m_nameRect;
    r.OffsetRect(0, 5);
    return r;
}

void SearchMenu::OnPaint()
{
    CPaintDC dc(this);
    // The bitmap has to come first: the name is drawn with a transparent background, so the
    // previous name would otherwise show through.
    m_background.Draw(&dc);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    CRect r = NameArea();
    dc.DrawText(CString(m_panel.FocusedName()), &r, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT SearchMenu::OnCalendarSelect(WPARAM wp, LPARAM lp)
{
    if (m_panel.Bound()) {
        // The message parameters are passed in reverse, lParam first and wParam second.
        m_panel.OnCalendarSelect(static_cast<int>(lp), static_cast<int>(wp));
        m_calendar.Invalidate();
    }
    return 0;
}

LRESULT SearchMenu::OnMapSelect(WPARAM wp, LPARAM lp)
{
    for (int i = 0; i < 3; ++i) {
        // The sender's window handle tells which bar was clicked. A click on cell 37 of the minute
        // bar arrives as that bar's handle and 37, and becomes OnMapSelect(1, 37).
        if (m_maps[i].m_hWnd == reinterpret_cast<HWND>(wp) && m_panel.Bound())
            m_panel.OnMapSelect(i, static_cast<int>(lp));
    }
    return 0;
}

SkinButton* SearchMenu::ButtonOf(UINT id)
{
    for (int i = 0; i < 9; ++i)
        if (kButtons[i].id == id)
            return &m_buttons[i];
    return nullptr;
}

void SearchMenu::OnButton(UINT id)
{
    SkinButton* b = ButtonOf(id);
    if (!b || !m_panel.Bound())
        return;
    m_panel.OnCommand(id, b->GetCheck() != FALSE);
    // The snapshot and print toggles are pressed only while they run.
    if (id == kCmdSnapshot || id == kCmdPrint)
        b->SetCheck(FALSE);
}

// ---------------------------------------------------------------- the view

void SearchMenu::InvalidateCalendar()
{
    // The panel may call the view before the windows exist, so these methods test the handle
    // first.
    if (m_calendar.m_hWnd)
        m_calendar.Invalidate();
}

void SearchMenu::InvalidateMap(int map)
{
    if (map >= 0 && map < 3 && m_maps[map].m_hWnd)
        m_maps[map].Invalidate(TRUE);
}

void SearchMenu::InvalidateName()
{
    if (!m_hWnd)
        return;
    CRect r = NameArea();
    InvalidateRect(&r, FALSE);
}

void SearchMenu::SetWaitCursor(bool on)
{
    // Calls must come in pairs: a second call with true would save the wait cursor itself as the
    // one to restore.
    if (on)
        m_restoreCursor = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    else
        ::SetCursor(m_restoreCursor ? m_restoreCursor : ::LoadCursorA(nullptr, IDC_ARROW));
}

bool SearchMenu::PlayPressed()
{
    SkinButton* b = ButtonOf(kCmdPlayPause);
    // Counts as not pressed while the button has no window.
    return b && b->m_hWnd && b->GetCheck();
}

void SearchMenu::SetPlayPressed(bool pressed)
{
    SkinButton* b = ButtonOf(kCmdPlayPause);
    if (b && b->m_hWnd)
        b->SetCheck(pressed ? TRUE : FALSE);
}

bool SearchMenu::AskSnapshotPath(std::string* path)
{
    char name[260] = "";
    const CString title = SkinText("Live", "ImageSave", "Save Snapshot File...");
    // The list is pairs of label and pattern, each ended by a zero. The literal's own terminator
    // supplies the second zero that ends the list.
    static const char kFilter[] = "BMP File(*.bmp)\0*.bmp\0JPG File(*.jpg)\0*.jpg\0";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name;
    ofn.lpstrTitle = title;
    ofn.lpstrDefExt = "bmp";
    // Asks before overwriting a file, and keeps the user's browsing from changing the process's
    // current directory.
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // The root folder the first time in a run; afterwards where the user
    // last saved.
    ofn.lpstrInitialDir = m_saveDialogShown ? nullptr : "\\";
    m_saveDialogShown = true;
    // Cancelling and a failed dialog both end here, and the caller's path is left untouched.
    if (!::GetSaveFileNameA(&ofn))
        return false;
    *path = name;
    return true;
}

std::string SearchMenu::Text(const char* section, const char* key, const char* def)
{
    return SkinText(section, key, def).str();
}

/*
 * Builds the setup window, made of two pages and a bar of skinned buttons, and switches between
 * them. Creating the window runs OnCreate, which makes the pages first and then the background,
 * buttons and tool tips. A page button ends in ShowPage, which hides both pages before it reloads
 * and shows one. Both pages work on the single copy held by the session, so EnterSetup refills
 * that copy before a page reads it.
 */
#include "config_wnd.h"

#include "mainwindow/skin/camera_tree.h"

namespace {

const char* const kSection = "ConfigWnd";

struct ButtonSpec {
    UINT id;
    int index;  // in the skin section
    int type;
    const char* tipKey;
    const char* tipDefault;
    bool shown;
};

// Rows are used through their id, not their position: Button(id) takes slot id - 1151 of
// m_buttons, so 1154 is slot 3. An id outside 1151 to 1157 would index past the array.
const ButtonSpec kButtons[7] = {
    {IDC_CONFIG_CAMERA, 1, SkinButton::kToggle, "CameraSet", "Camera Setting", false},
    {IDC_CONFIG_CAMERA_IMAGE, 2, SkinButton::kToggle, "CameraImgSet", "Camera Image Setting", false},
    {IDC_CONFIG_SCHEDULE, 3, SkinButton::kToggle, "CameraRecSchedule", "Recording schedule", true},
    {IDC_CONFIG_STORAGE, 4, SkinButton::kToggle, "RecStorage", "Recording storage", true},
    {IDC_CONFIG_CAMERA_ETC, 5, SkinButton::kToggle, "CameraEtcSet", "Camera Etc Setting", false},
    {IDC_CONFIG_SAVE, 6, SkinButton::kPush, "SaveConfig", "Save Configuration", true},
    {IDC_CONFIG_GO_LIVE, 7, SkinButton::kPush, "GoLive", "Go to Live", true},
};

}  // namespace

BEGIN_MESSAGE_MAP(ConfigWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_SETCURSOR()
    ON_BN_CLICKED(IDC_CONFIG_SCHEDULE, OnSchedule)
    ON_BN_CLICKED(IDC_CONFIG_STORAGE, OnStorage)
    ON_BN_CLICKED(IDC_CONFIG_SAVE, OnSave)
    ON_BN_CLICKED(IDC_CONFIG_GO_LIVE, OnGoLive)
END_MESSAGE_MAP()

ConfigWnd::ConfigWnd(SetupFrame* frame, SetupServices* services, storage::DriveQuery* drives)
    : m_frame(frame), m_services(services), m_drives(drives), m_session(frame, services)
{
}

// A virtual call in a destructor resolves to this class's own DestroyWindow, so the pages are
// taken down while the members still exist.
ConfigWnd::~ConfigWnd()
{
    if (m_hWnd)
        DestroyWindow();
}

// The window starts with an empty rectangle and has no size until it is moved. WM_CREATE is sent
// inside this call, so the pages exist once it returns TRUE.
BOOL ConfigWnd::Create(CWnd* parent, UINT id)
{
    return CWnd::Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, id);
}

int ConfigWnd::OnCreate(LPCREATESTRUCTA cs)
{
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    m_tips.Create(this);
    m_schedule.reset(new CFrmSetupSchedule(this));
    m_storage.reset(new CFrmSetupStorage(this));
    // Returning -1 from WM_CREATE makes the window's creation fail, so Create answers FALSE if
    // either page can't be made. The sizes given here are replaced below when there is a skin.
    if (!m_schedule->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 1000, 650), this,
                            IDD_SETUP_SCHEDULE) ||
        !m_storage->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 800, 600), this, IDD_SETUP_STORAGE))
        return -1;
    SkinInfo* skin = GetSkinHost()->Skin();
    if (skin) {
        // The pages are dialog windows, which the skin's placement would
        // only resize; they are moved to the section's rectangle here.
        const char* page = "ConfigChildWnd";
        // The skin gives a size, while CRect wants right and bottom edges: x 10 with width 800
        // gives a right edge of 810.
        const int x = skin->ReadInt(page, "x"), y = skin->ReadInt(page, "y");
        const CRect r(x, y, x + skin->ReadInt(page, "width"), y + skin->ReadInt(page, "height"));
        m_schedule->MoveWindow(&r);
        m_storage->MoveWindow(&r);
    }
    m_schedule->OnInitialUpdate();
    m_storage->OnInitialUpdate();
    if (skin) {
        skin->LoadObjectBitmap(kSection, 0, m_background);
        for (const ButtonSpec& b : kButtons)
            skin->CreateSkinButton(kSection, "", this, b.id, b.index, &Button(b.id), b.type);
    }
    // Buttons not meant to be seen are created and then hidden. The handle test covers a start
    // without a skin, when the loop above made no buttons.
    for (const ButtonSpec& b : kButtons) {
        if (!b.shown && Button(b.id).m_hWnd)
            Button(b.id).ShowWindow(SW_HIDE);
    }
    // Tip texts are shown as they are: a percent sign stays a percent sign.
    for (const ButtonSpec& b : kButtons) {
        if (Button(b.id).m_hWnd)
            m_tips.AddTool(&Button(b.id), m_services->GetLangString("ToolTip", b.tipKey, b.tipDefault).c_str());
    }
    return 0;
}

// The pages go first, while their parent window still exists. Clearing the pointers also makes
// later calls of ShowPage return at once and keeps EnterSetup from touching the schedule page.
BOOL ConfigWnd::DestroyWindow()
{
    if (m_schedule && m_schedule->m_hWnd)
        m_schedule->DestroyWindow();
    if (m_storage && m_storage->m_hWnd)
        m_storage->DestroyWindow();
    m_schedule.reset();
    m_storage.reset();
    return CWnd::DestroyWindow();
}

// The tool tip control sees mouse messages only if they are relayed to it. FALSE lets the message
// go on to its normal dispatch.
BOOL ConfigWnd::PreTranslateMessage(MSG* msg)
{
    if (m_tips.m_hWnd)
        m_tips.RelayEvent(msg);
    return FALSE;
}

void ConfigWnd::EnterSetup()
{
    m_session.EnterSetup();
    ShowPage(kPageStorage);  // reloads the storage page
    // ShowPage has reloaded only the page it shows, so the hidden schedule page needs its own
    // reload to drop what it held from the previous visit.
    if (m_schedule)
        m_schedule->Reload();
}

void ConfigWnd::ShowPage(int page)
{
    // The pages are null before OnCreate has made them and after DestroyWindow.
    if (!m_schedule || !m_storage)
        return;
    m_schedule->ShowWindow(SW_HIDE);
    m_storage->ShowWindow(SW_HIDE);
    // Clears the five toggle buttons, ids 1151 to 1155; save and go live are push buttons and lie
    // outside the range. The chosen page's button is checked again below, so clicking the current
    // page's button leaves it down.
    for (UINT id = IDC_CONFIG_CAMERA; id <= IDC_CONFIG_CAMERA_ETC; ++id)
        Button(id).SetCheck(FALSE);
    m_frame->HideVideoWindow();
    if (page == kPageSchedule) {
        // Reloading before showing keeps the page's old contents from appearing first. A page
        // number that matches neither branch leaves both pages hidden and no button checked.
        m_schedule->Reload();
        m_schedule->ShowWindow(SW_SHOW);
        Button(IDC_CONFIG_SCHEDULE).SetCheck(TRUE);
    } else if (page == kPageStorage) {
        m_storage->Reload();
        m_storage->ShowWindow(SW_SHOW);
        Button(IDC_CONFIG_STORAGE).SetCheck(TRUE);
    }
}

// Answers the key of the first connected camera, or -1 if there is none. With keys 3 (not
// connected), 5 and 8 (both connected), all three are listed, 5 is selected and 5 is returned.
int ConfigWnd::FillCameraTree(CameraTree& tree)
{
    tree.DeleteAllItems();
    const std::string rootText = m_services->GetLangString("Live", "ConnectedCam", "Connected Cameras");
    // The root carries -1 as its item data, which tells it apart from the cameras, whose items
    // carry their keys.
    HTREEITEM root = tree.InsertRootItem(rootText.c_str(), 2, 2, static_cast<DWORD_PTR>(-1));
    ConfigWorkingCopy& copy = WorkingCopy();
    int selected = -1;
    HTREEITEM selectedItem = nullptr;
    for (int i = 0; i < copy.GetCameraCount(); ++i) {
        const CameraRecord* cam = copy.GetCameraAt(i);
        if (!cam)
            continue;
        const bool connected = cam->Connected != 0;
        HTREEITEM item = tree.InsertChildItem(cam->Name.c_str(), root, connected ? 4 : 5, connected ? 7 : 5,
                                              static_cast<DWORD_PTR>(cam->Key));
        if (connected && selected < 0) {
            selected = cam->Key;
            selectedItem = item;
        }
    }
    tree.Expand(root, TVE_EXPAND);
    if (selectedItem) {
        tree.SelectItem(selectedItem);
        // A page that is not shown does not take the keyboard.
        if (tree.IsWindowVisible())
            tree.SetFocus();
    }
    return selected;
}

void ConfigWnd::OnPaint()
{
    // Constructing the paint DC validates the update region; without it Windows would keep sending
    // WM_PAINT.
    CPaintDC dc(this);
    m_background.Draw(&dc);
}

BOOL ConfigWnd::OnSetCursor(CWnd*, UINT, UINT)
{
    ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
    return TRUE;
}

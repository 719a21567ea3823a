// The bottom menu: see live_panels.h.
#include "live_panels.h"

#include <ctime>

#include "viewer_services/recording/record_manager.h"

namespace {

// Creation order of the buttons, with their skin objects and types.
struct BottomButton {
    UINT id;
    int object;
    int type;
};
const BottomButton kBottomButtons[4] = {
    {BottomMenu::kPause, 3, SkinButton::kToggle},
    {BottomMenu::kSnapshot, 4, SkinButton::kPush},
    {BottomMenu::kForceRecording, 5, SkinButton::kToggle},
    {BottomMenu::kMinimize, 6, SkinButton::kPush},
};

}  // namespace

BEGIN_MESSAGE_MAP(BottomMenu, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_COMMAND_RANGE(BottomMenu::kMinimize, BottomMenu::kForceRecording, OnButton)
END_MESSAGE_MAP()

BOOL BottomMenu::Create(CWnd* parent, UINT id)
{
    return CWnd::Create(nullptr, "BottomMenu", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, id);
}

int BottomMenu::OnCreate(LPCREATESTRUCTA cs)
{
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    SkinInfo* skin = GetSkinHost()->Skin();
    if (!skin)
        return 0;
    skin->LoadObjectBitmap("BottomMenu", 0, m_background);
    skin->LoadObjectBitmap("BottomMenu", 1, m_overlay);
    for (int i = 0; i < 4; ++i)
        skin->CreateSkinButton("BottomMenu", "", this, kBottomButtons[i].id, kBottomButtons[i].object, &m_buttons[i],
                               kBottomButtons[i].type);
    if (m_usage.Create(nullptr, "MainHDDProgress", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 0))
        skin->PlaceWindow("MainHDDProgress", &m_usage);
    return 0;
}

void BottomMenu::OnPaint()
{
    CPaintDC dc(this);
    m_background.Draw(&dc);
    m_overlay.Draw(&dc);
}

void BottomMenu::OnButton(UINT id)
{
    switch (id) {
    case kMinimize:
        if (CWnd* frame = GetParent())
            frame->PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        break;
    case kPause:
        m_buttons[0].SetCheck(TogglePause(*m_config, m_host->SelectedCameraKey(), std::time(nullptr)));
        break;
    case kSnapshot:
        Snapshot();
        break;
    case kForceRecording:
        m_buttons[2].SetCheck(ToggleForceRecording(*m_config, *this, m_buttons[2].GetCheck() != FALSE));
        break;
    default:
        break;
    }
}

void BottomMenu::Snapshot()
{
    const int key = m_host->SelectedCameraKey();
    const CameraRecord* cam = m_config->FindCameraByKey(key);
    const int slot = cam ? m_config->FindLayoutSlot(cam->MAC) : -1;
    if (slot < 0)
        return;
    // The picture of the moment of the click, and what is written with it:
    // the save dialog's loop runs the frame's timers, which may change the
    // camera's record meanwhile.
    const std::string name = cam->Name;
    std::vector<uint8_t> picture;
    int width = 0, height = 0, layout = -1;
    time_t taken = 0;
    if (cam->PauseTime != 0) {
        // A frozen pane keeps its last picture in the surface format.
        int format = 0;
        if (!m_host->CopyPanePicture(slot, &picture, &width, &height, &format))
            return;
        layout = SlotSnapshotLayout(format);
        taken = static_cast<time_t>(cam->PauseTime);
    } else {
        if (!m_host->CopyLivePicture(key, &picture, &width, &height))
            return;
        layout = kSnapshotI420;
        taken = std::time(nullptr);
    }
    if (layout < 0 || width <= 0 || height <= 0 || picture.empty())
        return;

    const CString title = SkinText("Live", "ImageSave", "Save Snapshot File...");
    CFileDialog dialog(FALSE, "bmp", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR,
                       "BMP File(*.bmp)|*.bmp|JPG File(*.jpg)|*.jpg||", this);
    dialog.m_ofn.lpstrTitle = title;
    // The root folder the first time in a run; afterwards the dialog
    // starts where the user last was.
    if (!m_dialogOpened)
        dialog.m_ofn.lpstrInitialDir = "\\";
    m_dialogOpened = true;
    if (dialog.DoModal() != IDOK)
        return;
    // Always a 24-bit BMP: a name chosen with ".jpg" is written as ".bmp".
    RecordManager::SaveSnapshot(static_cast<const char*>(dialog.GetPathName()), picture.data(), picture.size(), width,
                                height, layout, taken, 0, name);
}

bool BottomMenu::WriteForceRecording(int value)
{
    ProfileFile* file = m_config->GetProfileFile();
    return file && file->WriteString(m_config->IniPath, "General", "ForceRecording", value ? "1" : "0");
}

std::string BottomMenu::Text(const char* key, const char* def)
{
    return static_cast<const char*>(SkinText("Live", key, def));
}

// The mode menu: see live_panels.h.
#include "live_panels.h"

namespace {

// One row describes one button, and the row index is also the button's index in m_buttons, so row
// order ties the two arrays together.
struct ModeButton {
    UINT id;
    int object;
    int type;
    const char* tipKey;
    const char* tipDefault;
};

// Rows run in skin object order, not id order: live (1165) comes before setup (1164). Code must
// therefore find a button by comparing ids, not by subtracting kSetup. The loops run to kButtons,
// so a row added here needs that constant raised too.
const ModeButton kModeButtons[] = {
    {ModeMenuLogic::kLive, 1, SkinButton::kLatch, "changeLivemode", "change Live Mode"},
    {ModeMenuLogic::kSetup, 2, SkinButton::kLatch, "changeSetupmode", "change Setup Mode"},
    {ModeMenuLogic::kPlayback, 3, SkinButton::kLatch, "changePlaybackmode", "change Playback Mode"},
    {ModeMenuLogic::kRefresh, 4, SkinButton::kLatch, "RefreshCameras", "Refresh Connection"},
    {ModeMenuLogic::kLogs, 5, SkinButton::kLatch, "showLogs", "View Logs"},
    {1169, 6, SkinButton::kPush, "Exitsystem", "Exit system"},
};

}  // namespace

// The release range stops at 1168 because exit is a push button with no latch to keep; the command
// range goes one further to include it.
BEGIN_MESSAGE_MAP(ModeMenu, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_NOTIFY_RANGE(NM_SKINBUTTON_RELEASED, ModeMenuLogic::kSetup, ModeMenuLogic::kRefresh, OnReleased)
    ON_COMMAND_RANGE(ModeMenuLogic::kSetup, 1169, OnButton)
END_MESSAGE_MAP()

BOOL ModeMenu::Create(CWnd* parent, UINT id)
{
    return CWnd::Create(nullptr, "ModeMenu", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, id);
}

// Returning -1 makes the window's creation fail. A missing skin does not: the panel then exists
// without background or buttons, which is why later code tests m_hWnd before touching a button.
int ModeMenu::OnCreate(LPCREATESTRUCTA cs)
{
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    SkinInfo* skin = GetSkinHost()->Skin();
    if (skin) {
        skin->LoadObjectBitmap("ModeMenu", 0, m_background);
        for (int i = 0; i < kButtons; ++i) {
            const ModeButton& b = kModeButtons[i];
            skin->CreateSkinButton("ModeMenu", "", this, b.id, b.object, &m_buttons[i], b.type);
        }
    }
    m_tips.Create(this);
    for (int i = 0; i < kButtons; ++i) {
        // A translation is shown as it is, never used as a format.
        const CString tip = SkinText("Tooltip", kModeButtons[i].tipKey, kModeButtons[i].tipDefault);
        if (m_buttons[i].m_hWnd)
            m_tips.AddTool(&m_buttons[i], tip);
    }
    return 0;
}

void ModeMenu::OnPaint()
{
    CPaintDC dc(this);
    m_background.Draw(&dc);
}

BOOL ModeMenu::PreTranslateMessage(MSG* msg)
{
    if (m_tips.m_hWnd)
        m_tips.RelayEvent(msg);
    return CWnd::PreTranslateMessage(msg);
}

// Exit has to be left out: the latch group holds five entries, and 1169 - 1164 = 5 would index
// past its end. Comparing first spares a button that already looks right a needless SetCheck.
void ModeMenu::ShowLogic()
{
    for (int i = 0; i < kButtons; ++i) {
        const UINT id = kModeButtons[i].id;
        if (id >= static_cast<UINT>(ModeMenuLogic::kSetup) && id <= static_cast<UINT>(ModeMenuLogic::kRefresh) &&
            m_buttons[i].m_hWnd && (m_buttons[i].GetCheck() != FALSE) != m_logic.IsOn(static_cast<int>(id)))
            m_buttons[i].SetCheck(m_logic.IsOn(static_cast<int>(id)));
    }
}

void ModeMenu::UpdateButtons(int mode)
{
    m_logic.UpdateButtons(mode);
    ShowLogic();
}

// The button has already toggled itself when this arrives. Pressing live while live is on reports
// it off; the group sets it on again, and ShowLogic writes that back to the button.
void ModeMenu::OnReleased(UINT id, NMHDR*, LRESULT* result)
{
    *result = 0;
    for (int i = 0; i < kButtons; ++i)
        if (kModeButtons[i].id == id)
            m_logic.OnButtonReleased(static_cast<int>(id), m_buttons[i].GetCheck() != FALSE);
    ShowLogic();
}

void ModeMenu::OnButton(UINT id)
{
    const int mode = m_host->Mode();
    switch (id) {
    case ModeMenuLogic::kSetup:
        // The playback stores are reset on a click from setup or live, even when the mode is
        // already the wanted one, but not when playback is being left.
        if (mode != LivePanelHost::kPlaybackMode)
            m_host->ResetPlayback();
        if (mode != LivePanelHost::kSetupMode)
            m_host->SetMode(LivePanelHost::kSetupMode);
        break;
    case ModeMenuLogic::kLive:
        if (mode != LivePanelHost::kPlaybackMode)
            m_host->ResetPlayback();
        if (mode != LivePanelHost::kLiveMode)
            m_host->SetMode(LivePanelHost::kLiveMode);
        break;
    case ModeMenuLogic::kPlayback:
        // The frame refuses while a close or a mode change counts down, so
        // a quick second click starts nothing more.
        if (mode != LivePanelHost::kPlaybackMode)
            m_host->ChangeToPlayback();
        break;
    case ModeMenuLogic::kLogs:
        m_host->ShowLogsView();
        break;
    // The early return keeps the live button pressed after the search instead of asking the frame
    // for its mode.
    case ModeMenuLogic::kRefresh:
        m_host->SearchCameras();
        UpdateButtons(LivePanelHost::kLiveMode);
        return;
    case kExit:
        m_host->CloseByUser();
        return;
    default:
        return;
    }
    // A refused change and the logs view leave the mode as it was: the
    // buttons show it again.
    UpdateButtons(m_host->Mode());
}

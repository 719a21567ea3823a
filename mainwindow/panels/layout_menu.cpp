// The layout menu: see live_panels.h.
#include "live_panels.h"

namespace {

// The tooltips of the eight buttons the menu is made for.
const char* const kLayoutTips[LayoutMenuLogic::kButtons] = {"1X1", "2X2",  "3X3",         "4X4",
                                                            "1P7", "1P12", "Full screen", "Rotation screen"};

}  // namespace

// Shows as many buttons as the skin defines and leaves the state of the first eight to
// LayoutMenuLogic. Clicks arrive in OnReleased or OnButton and calls from outside in SelectLayout
// or OnModeChanged; each changes the logic first, and ShowLogic then copies its states to the
// buttons.
BEGIN_MESSAGE_MAP(LayoutMenu, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_NOTIFY_RANGE(NM_SKINBUTTON_RELEASED, LayoutMenuLogic::kFirstId,
                    LayoutMenuLogic::kFirstId + kSkinMaxButtonCount - 1, OnReleased)
    ON_COMMAND_RANGE(LayoutMenuLogic::kFirstId, LayoutMenuLogic::kFirstId + kSkinMaxButtonCount - 1, OnButton)
END_MESSAGE_MAP()

BOOL LayoutMenu::Create(CWnd* parent, UINT id)
{
    return CWnd::Create(nullptr, "LayoutMenu", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, id);
}

int LayoutMenu::OnCreate(LPCREATESTRUCTA cs)
{
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    m_tips.Create(this);
    SkinInfo* skin = GetSkinHost()->Skin();
    if (!skin)
        return 0;
    skin->LoadObjectBitmap("LayoutMenu", 0, m_background);
    // Index -1 comes with no button object; the result is taken as the number of buttons.
    m_count = skin->CreateSkinButton("LayoutMenu", "", this, 0, -1, nullptr, 0);
    // At least one element is allocated, even when the skin has no buttons.
    m_buttons.reset(new SkinButton[m_count > 0 ? m_count : 1]);
    for (int k = 0; k < m_count; ++k) {
        // The last two are the full-screen and the rotation button.
        const int type = k >= m_count - 2 ? SkinButton::kToggle : SkinButton::kLatch;
        // Object 0 is the background, so button k is skin object k + 1. With eight buttons, k = 0
        // to 5 are latches and 6 and 7 toggles.
        skin->CreateSkinButton("LayoutMenu", "", this, LayoutMenuLogic::kFirstId + k, k + 1, &m_buttons[k], type);
        if (k < LayoutMenuLogic::kButtons && m_buttons[k].m_hWnd)
            m_tips.AddTool(&m_buttons[k], kLayoutTips[k]);
    }
    return 0;
}

void LayoutMenu::OnPaint()
{
    CPaintDC dc(this);
    m_background.Draw(&dc);
}

BOOL LayoutMenu::PreTranslateMessage(MSG* msg)
{
    // The tooltip control must see the mouse messages meant for the buttons, so they are relayed
    // before being dispatched.
    if (m_tips.m_hWnd)
        m_tips.RelayEvent(msg);
    return CWnd::PreTranslateMessage(msg);
}

void LayoutMenu::ShowLogic()
{
    // The commands and their states are those of the eight buttons the
    // menu is made for; more buttons of another skin only show themselves.
    const int n = m_count < LayoutMenuLogic::kButtons ? m_count : LayoutMenuLogic::kButtons;
    for (int k = 0; k < n; ++k) {
        SkinButton& b = m_buttons[k];
        // Only a button that differs from the logic is set.
        if (b.m_hWnd && (b.GetCheck() != FALSE) != m_logic.IsOn(k))
            b.SetCheck(m_logic.IsOn(k));
    }
}

void LayoutMenu::SelectLayout(int code, int on)
{
    m_logic.SelectLayout(code, on != 0);
    ShowLogic();
}

void LayoutMenu::OnModeChanged()
{
    m_logic.OnModeChanged();
    ShowLogic();
}

void LayoutMenu::OnReleased(UINT id, NMHDR*, LRESULT* result)
{
    *result = 0;
    // The id gives the index; the check below keeps it inside both the created buttons and the
    // logic's eight.
    const int k = static_cast<int>(id) - LayoutMenuLogic::kFirstId;
    if (k < 0 || k >= m_count || k >= LayoutMenuLogic::kButtons)
        return;
    m_logic.OnButtonReleased(static_cast<int>(id), m_buttons[k].GetCheck() != FALSE);
    // The logic may overrule the click: a layout button released while no other is on goes back on
    // here.
    ShowLogic();
}

void LayoutMenu::OnButton(UINT id)
{
    const int k = static_cast<int>(id) - LayoutMenuLogic::kFirstId;
    if (k < 0 || k >= m_count || k >= LayoutMenuLogic::kButtons)
        return;
    // A toggle button toggled itself on the click.
    if (m_buttons[k].GetType() == SkinButton::kToggle)
        m_logic.OnButtonReleased(static_cast<int>(id), m_buttons[k].GetCheck() != FALSE);
    // Comes after the toggle's state is stored, because the command may take it back: with all
    // sixteen panes shown, rotation is switched off again.
    m_logic.OnCommand(static_cast<int>(id));
    // The command has run host code by now, so the window handle is checked before the buttons are
    // touched.
    if (m_hWnd)
        ShowLogic();
}

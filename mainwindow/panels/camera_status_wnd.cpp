// The camera status panel: see camera_status_wnd.h.
#include "camera_status_wnd.h"

#include "mainwindow/skin/skin_dialogs.h"
#include "mainwindow/skin/skin_info.h"

namespace {

// Runs the camera panel's window: a tree and four skin buttons whose events go to CameraList,
// which decides what they mean, while the window runs the dialogs, moves the selection and saves.
// Attach must come before Create, because OnCreate fills the tree through the list that Attach
// makes. The list works back through this window: TreeAdapter turns its item calls into tree
// control calls, and its questions about recording and texts go to the host and the configuration.
// A changed selection reaches the host through OnTreeSelChanged.
const char kSection[] = "CameraStatusWnd";

}  // namespace

// ---------------------------------------------------------------- the tree as the list sees it

CameraListTree::Item CameraStatusWnd::TreeAdapter::Insert(Item parent, Item after, const std::string& text, int image,
                                                          int selectedImage, intptr_t data)
{
    // The key -1 of roots and available items becomes all one bits here; the cast back in Data
    // makes it -1 again.
    const DWORD_PTR d = static_cast<DWORD_PTR>(data);
    if (!parent)
        return m_tree.InsertRootItem(text.c_str(), image, selectedImage, d);
    return m_tree.InsertChildItem(text.c_str(), H(parent), image, selectedImage, d, H(after));
}

void CameraStatusWnd::TreeAdapter::SetText(Item item, const std::string& text)
{
    TVITEMA tv = {};
    tv.mask = TVIF_TEXT | TVIF_HANDLE;
    tv.hItem = H(item);
    // The control only reads the text of a set request and keeps its own copy, so the const_cast
    // changes nothing and the string need only live through this call.
    tv.pszText = const_cast<char*>(text.c_str());
    m_tree.SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
}

void CameraStatusWnd::TreeAdapter::InvalidateText(Item item)
{
    RECT r;
    // TRUE asks for the text's rectangle instead of the whole row. The call fails for an item that
    // is not visible, for example under a collapsed root, and then there is nothing to repaint.
    if (m_tree.GetItemRect(H(item), &r, TRUE))
        m_tree.InvalidateRect(&r);
}

// ---------------------------------------------------------------- the window

BEGIN_MESSAGE_MAP(CameraStatusWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(kCameraDeleteButtonId, OnDelete)
    ON_BN_CLICKED(kCameraConnectButtonId, OnConnect)
    ON_BN_CLICKED(kCameraReturnButtonId, OnReturn)
    ON_BN_CLICKED(kCameraInfoButtonId, OnInformation)
    ON_NOTIFY(NM_DBLCLK, kCameraStatusTreeId, OnTreeDoubleClick)
    ON_NOTIFY(TVN_SELCHANGEDA, kCameraStatusTreeId, OnTreeSelChanged)
    ON_NOTIFY(TVN_SELCHANGEDW, kCameraStatusTreeId, OnTreeSelChanged)
END_MESSAGE_MAP()

void CameraStatusWnd::Attach(ViewerConfig* config, CameraPanelHost* host)
{
    m_config = config;
    m_host = host;
    // The list holds on to the configuration, the adapter and this window, so the configuration
    // must outlive it. It starts without roots; OnCreate adds them.
    m_list = std::make_unique<CameraList>(*config, m_adapter, static_cast<CameraListSource&>(*this));
}

BOOL CameraStatusWnd::Create(CWnd* parent, UINT id)
{
    // WS_CLIPCHILDREN keeps the background drawn in OnPaint from painting over the tree and the
    // buttons.
    return CWnd::Create(nullptr, kSection, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, CRect(0, 0, 0, 0), parent, id);
}

int CameraStatusWnd::OnCreate(LPCREATESTRUCTA cs)
{
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    if (!m_tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS, CRect(0, 0, 0, 0), this,
                       kCameraStatusTreeId))
        return -1;
    if (SkinInfo* skin = GetSkinHost()->Skin()) {
        skin->LoadObjectBitmap(kSection, 0, m_background);
        skin->PlaceObjectWindow(kSection, 1, &m_tree);
        skin->CreateSkinButton(kSection, "", this, kCameraDeleteButtonId, 2, &m_delete, SkinButton::kPush);
        skin->CreateSkinButton(kSection, "", this, kCameraConnectButtonId, 3, &m_connect, SkinButton::kPush);
        skin->CreateSkinButton(kSection, "", this, kCameraReturnButtonId, 4, &m_return, SkinButton::kPush);
        skin->CreateSkinButton(kSection, "", this, kCameraInfoButtonId, 5, &m_information, SkinButton::kPush);
        skin->ApplyScrollBarSkin(&m_tree);
    }
    // Needs the tree control made above and the list from Attach. It also runs without a skin, so
    // the roots exist in either case.
    m_list->Create();
    return 0;
}

void CameraStatusWnd::OnPaint()
{
    CPaintDC dc(this);
    m_background.Draw(&dc);
}

void CameraStatusWnd::SelectCamera(int key)
{
    bool pauseOn = false;
    // When this changes the selection, the control notifies OnTreeSelChanged, so the host learns
    // the key in the same way as after a click.
    if (HTREEITEM item = static_cast<HTREEITEM>(m_list->ItemToSelect(key, m_tree.GetSelectedItem(), &pauseOn)))
        m_tree.SelectItem(item);
}

void CameraStatusWnd::OnTreeSelChanged(NMHDR* h, LRESULT* result)
{
    *result = 0;
    // Both notification forms carry the new item at the same place.
    HTREEITEM item = reinterpret_cast<NMTREEVIEWA*>(h)->itemNew.hItem;
    // A selection that is taken away brings no new item; the host is told nothing then.
    if (!item)
        return;
    bool pauseOn = false;
    m_host->SelectCamera(m_list->SelectedKey(item, &pauseOn));
}

void CameraStatusWnd::OnDelete() { m_list->DeleteSelected(m_tree.GetSelectedItem(), *m_host); }

void CameraStatusWnd::OnReturn() { m_list->ReturnSelected(m_tree.GetSelectedItem(), *m_host); }

void CameraStatusWnd::OnConnect()
{
    std::string argument;
    if (m_list->ConnectArgument(m_tree.GetSelectedItem(), &argument))
        RunAddCamera(argument, true);
}

void CameraStatusWnd::OnTreeDoubleClick(NMHDR*, LRESULT* result)
{
    *result = 0;
    HTREEITEM item = m_tree.GetSelectedItem();
    // A double click on a root goes no further, whereas the connect button with a root selected
    // opens the dialog with an empty argument for a new camera.
    if (item && m_tree.GetParentItem(item))
        OnConnect();
}

void CameraStatusWnd::RunAddCamera(const std::string& argument, bool save)
{
    CDlgAuthentication dialog(m_config, m_host, argument);
    // Any end but OK leaves the list, the selection and the file as they were.
    if (dialog.DoModal() != IDOK)
        return;
    int index = -1;
    if (HTREEITEM item = static_cast<HTREEITEM>(m_list->TakeConnectedCamera(&index)))
        m_tree.SelectItem(item);
    // A camera dropped in from the available list reaches the file with the
    // next full save.
    if (save && index >= 0)
        m_config->SaveViewerConfig(index);
}

int CameraStatusWnd::DeleteCamera(HTREEITEM dragged, HTREEITEM target)
{
    std::string argument;
    // Nothing is deleted here directly: the list judges the pair of items, and the drop then takes
    // the path of the connect dialog or of the return button, with the dragged item in place of
    // the selected one.
    switch (m_list->DropInTree(dragged, target, &argument)) {
    case CameraList::kDropConnect:
        RunAddCamera(argument, false);
        break;
    case CameraList::kDropReturn:
        m_list->ReturnSelected(dragged, *m_host);
        break;
    case CameraList::kDropNothing:
        break;
    }
    return 0;
}

void CameraStatusWnd::OnInformation()
{
    CameraList::Information info;
    if (!m_list->InformationOf(m_tree.GetSelectedItem(), &info)) {
        m_host->ShowMessage(m_config->GetLangString("General", "Msg_SelectCam", "Please select a camera."));
        return;
    }
    CDlgInformation dialog;
    // info lives until the dialog has closed, so the pointers passed here stay valid throughout
    // DoModal.
    dialog.SetTexts(info.title.c_str(), info.group.c_str(), info.body.c_str());
    dialog.DoModal();
}

// The add-camera dialog window: see add_camera_dialog.h.
#include "add_camera_dialog.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "mainwindow/video/live_slot.h"
#include "viewer_services/crypto/credential_cipher.h"
#include "viewer_services/http/auth_http_client.h"

namespace {

constexpr UINT_PTR kPollTimer = 0;
// The flow counts ticks, not time: it gives up on the 31st, so 500 ms here makes that 15.5 s, and
// another period moves the time-out with it.
constexpr UINT kPollMs = 500;

}  // namespace

// One key request, shared by the dialog and the request's thread: each holds
// a reference and the last one frees it. The callback copies the reply in
// and posts the ticket to the owner while the dialog still wants it.
struct DialogKeyRequest {
    // Guards owner, handle, body and refs, which both threads touch; ticket is set before the
    // request starts and only read after that.
    std::mutex lock;
    HWND owner = nullptr;  // null once the dialog let the request go
    uint32_t ticket = 0;
    AuthHttpRequest* handle = nullptr;
    char body[AUTH_REPLY_TEXT_MAX + 1] = {};
    int refs = 2;

    // Drops one reference; true when it was the last.
    bool Release()
    {
        std::lock_guard<std::mutex> g(lock);
        return --refs == 0;
    }

    // Runs on the request's thread. The body is filled before the post, so the ticket never
    // arrives ahead of its text; a status other than AUTH_HTTP_OK leaves it empty. Posting instead
    // of sending keeps this thread from waiting, lock held, on a user-interface thread that may
    // want the same lock.
    static void OnReply(AuthHttpRequest*, void* user, AuthHttpStatus status, const char* text)
    {
        auto* r = static_cast<DialogKeyRequest*>(user);
        {
            std::lock_guard<std::mutex> g(r->lock);
            if (status == AUTH_HTTP_OK && text) {
                std::strncpy(r->body, text, sizeof r->body - 1);
                r->body[sizeof r->body - 1] = 0;
            }
            if (r->owner)
                ::PostMessageA(r->owner, WM_ACK_AUTHREPLY, static_cast<WPARAM>(status), static_cast<LPARAM>(r->ticket));
        }
        // The inner block has ended by here because Release takes the same non-recursive mutex.
        if (r->Release())
            delete r;
    }
};

BEGIN_MESSAGE_MAP(CDlgAuthentication, SkinFramedDialog)
    ON_WM_TIMER()
    ON_WM_SETCURSOR()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_ACK_AUTHREPLY, OnAuthReply)
    ON_MESSAGE(WM_CAMERA_CONNECTED, OnCameraConnected)
END_MESSAGE_MAP()

CDlgAuthentication::CDlgAuthentication(ViewerConfig* config, AddCameraFrame* frame, const std::string& argument)
    : SkinFramedDialog(IDD_ADD_CAMERA), m_config(config), m_frame(frame), m_flow(*config, *this, argument)
{
}

CDlgAuthentication::~CDlgAuthentication()
{
    // OnDestroy has let go of the request and the frame already; this is
    // for a dialog that never got a window.
    if (m_request)
        CloseAuthRequest(m_request);
    if (m_waiting)
        m_frame->SetCameraWaiter(nullptr);
}

void CDlgAuthentication::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_AUTH_STATUS, m_status);
    DDX_Text(dx, IDC_AUTH_ID, m_id);
    DDX_Text(dx, IDC_AUTH_PASSWORD, m_password);
    DDX_Text(dx, IDC_AUTH_IP, m_ip);
    // Ports a socket can use; another number tells the user and stops OK.
    DDX_Text(dx, IDC_AUTH_VIDEO_PORT, m_videoPort);
    DDV_MinMaxInt(dx, m_videoPort, 1, 65535);
    DDX_Text(dx, IDC_AUTH_WEB_PORT, m_webPort);
    DDV_MinMaxInt(dx, m_webPort, 1, 65535);
}

void CDlgAuthentication::SetTexts()
{
    auto text = [this](const char* key, const char* def) {
        return m_config->GetLangString("Authentification", key, def);
    };
    SetWindowText(text("Title", "Authentication").c_str());
    ::SetDlgItemTextA(m_hWnd, IDC_AUTH_IP_LABEL, text("IP", "IP").c_str());
    ::SetDlgItemTextA(m_hWnd, IDC_AUTH_ID_LABEL, text("ID", "ID").c_str());
    ::SetDlgItemTextA(m_hWnd, IDC_AUTH_PASSWORD_LABEL, text("Password", "Password").c_str());
    ::SetDlgItemTextA(m_hWnd, IDC_AUTH_VIDEO_PORT_LABEL, text("VideoPort", "Video Port").c_str());
    ::SetDlgItemTextA(m_hWnd, IDC_AUTH_WEB_PORT_LABEL, text("WebPort", "Web Port").c_str());
    m_ok.SetWindowText(text("OK", "OK").c_str());
    m_cancel.SetWindowText(text("Cancel", "Cancel").c_str());
}

BOOL CDlgAuthentication::OnInitDialog()
{
    SkinFramedDialog::OnInitDialog();
    m_ok.SubclassDlgItem(IDOK, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    // The fields are at most what the store and the key request carry.
    ::SendDlgItemMessageA(m_hWnd, IDC_AUTH_IP, EM_LIMITTEXT, 31, 0);
    ::SendDlgItemMessageA(m_hWnd, IDC_AUTH_ID, EM_LIMITTEXT, 15, 0);
    ::SendDlgItemMessageA(m_hWnd, IDC_AUTH_PASSWORD, EM_LIMITTEXT, 15, 0);
    SetTexts();
    // Open looks the argument up as a configured camera's MAC, then as a discovered camera, and
    // otherwise takes it as the address itself. An empty argument leaves the address empty, so the
    // focus goes to that field below.
    const AddCameraFields fields = m_flow.Open();
    m_ip = fields.ip.c_str();
    m_id = fields.id.c_str();
    m_password = fields.pwd.c_str();
    m_videoPort = fields.videoPort;
    m_webPort = fields.webPort;
    UpdateData(FALSE);
    if (fields.ip.empty()) {
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_AUTH_IP));
        return FALSE;  // the focus is set
    }
    return TRUE;
}

void CDlgAuthentication::ShowFields()
{
    m_status = m_flow.status().c_str();
    UpdateData(FALSE);
}

void CDlgAuthentication::Apply(AddCameraFlow::Result result)
{
    switch (result) {
    case AddCameraFlow::kStay:
        ShowFields();
        break;
    case AddCameraFlow::kEndOk:
        EndDialog(IDOK);
        break;
    case AddCameraFlow::kEndCancel:
        EndDialog(IDCANCEL);
        break;
    }
}

void CDlgAuthentication::OnOK()
{
    // A second OK during an attempt changes nothing. The test comes before UpdateData so that the
    // members keep the values the attempt started with.
    if (m_flow.busy())
        return;
    // False when a port is not a number or lies outside 1 to 65535, for example 70000; no attempt
    // starts then.
    if (!UpdateData(TRUE))
        return;
    AddCameraFields fields;
    fields.ip = static_cast<const char*>(m_ip);
    fields.id = static_cast<const char*>(m_id);
    fields.pwd = static_cast<const char*>(m_password);
    fields.videoPort = m_videoPort;
    fields.webPort = m_webPort;
    Apply(m_flow.OnOk(fields));
}

void CDlgAuthentication::OnCancel() { Apply(m_flow.OnCancel()); }

void CDlgAuthentication::OnTimer(UINT_PTR id)
{
    if (id == kPollTimer)
        Apply(m_flow.OnTimer());
    Default();
}

BOOL CDlgAuthentication::OnSetCursor(CWnd*, UINT, UINT)
{
    ::SetCursor(::LoadCursorA(nullptr, m_flow.busy() ? IDC_WAIT : IDC_ARROW));
    return TRUE;
}

void CDlgAuthentication::OnDestroy()
{
    ::KillTimer(m_hWnd, kPollTimer);
    // The flow goes first: its OnDestroy closes the request and ends the waiting through this
    // host, which clears m_request and m_waiting. The two tests after it catch what is still set.
    m_flow.OnDestroy();
    if (m_request)
        CloseAuthRequest(m_request);
    if (m_waiting)
        SetWaiting(false);
    SkinFramedDialog::OnDestroy();
}

LRESULT CDlgAuthentication::OnAuthReply(WPARAM status, LPARAM ticket)
{
    // CloseAuthRequest clears m_request, but a reply posted earlier may still be in the queue.
    if (!m_request)
        return 0;
    char body[AUTH_REPLY_TEXT_MAX + 1];
    {
        std::lock_guard<std::mutex> g(m_request->lock);
        if (m_request->ticket != static_cast<uint32_t>(ticket))
            return 0;  // the reply of a request let go of before
        // Copied out because the flow's OnAuthReply calls AuthResultText, which closes the request
        // and may free it. The lock has to be released by then as well, since closing takes it.
        std::memcpy(body, m_request->body, sizeof body);
    }
    Apply(m_flow.OnAuthReply(static_cast<int>(status), body));
    return 0;
}

LRESULT CDlgAuthentication::OnCameraConnected(WPARAM key, LPARAM)
{
    Apply(m_flow.OnCameraConnected(static_cast<int>(key)));
    return 0;
}

// Posts rather than calling the flow: a report made from within OpenCamera would otherwise
// re-enter the flow before it has noted that the slot is open.
void CDlgAuthentication::PostCameraConnected(int key)
{
    if (m_hWnd)
        PostMessage(WM_CAMERA_CONNECTED, static_cast<WPARAM>(key), 0);
}

// ---------------------------------------------------------------- AddCameraHost

void* CDlgAuthentication::RequestAuthKey(const std::string& ip, uint16_t webPort, const std::string& id,
                                         const std::string& pwd)
{
    if (m_request)
        CloseAuthRequest(m_request);
    char url[128];
    const int n =
        std::snprintf(url, sizeof url, "http://%s:%d/zarvoview_auth.cgi", ip.c_str(), static_cast<int>(webPort));
    // The limit of 99 characters is below the 127 the buffer holds, so an accepted URL is never a
    // truncated one. After a null return no reply comes, and the flow's tick limit ends the
    // attempt.
    if (n < 0 || n > 99)
        return nullptr;
    auto* r = new DialogKeyRequest();
    r->owner = m_hWnd;
    // Zero is skipped when the counter wraps: after 4294967295 comes 1. Successive requests
    // differ, which lets OnAuthReply tell a late reply from the current one.
    if (++m_nextTicket == 0)
        m_nextTicket = 1;
    r->ticket = m_nextTicket;
    uint8_t uid[16], secret[16];
    CredentialFieldFromText(id.c_str(), uid);
    CredentialFieldFromText(pwd.c_str(), secret);
    AuthHttpRequest* h = AuthHttpGetStart(url, uid, secret, &DialogKeyRequest::OnReply, r);
    std::memset(secret, 0, sizeof secret);
    if (!h) {
        delete r;  // no callback comes for a request that did not start
        return nullptr;
    }
    {
        // The callback may already have run by now; r is still alive because the dialog's
        // reference has not been dropped.
        std::lock_guard<std::mutex> g(r->lock);
        r->handle = h;
    }
    m_request = r;
    return r;
}

void CDlgAuthentication::CloseAuthRequest(void* request)
{
    auto* r = static_cast<DialogKeyRequest*>(request);
    if (!r)
        return;
    if (r == m_request)
        m_request = nullptr;
    AuthHttpRequest* h;
    {
        std::lock_guard<std::mutex> g(r->lock);
        // With owner cleared under the lock, a callback that comes later drops its reference but
        // posts nothing. The handle is taken out so that the close runs unlocked and a callback
        // can still enter meanwhile.
        r->owner = nullptr;
        h = r->handle;
    }
    AuthHttpGetClose(h);
    if (r->Release())
        delete r;
}

std::string CDlgAuthentication::AuthResultText(void* request, int status)
{
    // The flow forgets its pointer after this call without closing it, so the request ends here on
    // success and failure alike.
    CloseAuthRequest(request);
    const char* key;
    const char* def;
    switch (status) {
    case AUTH_HTTP_OK:
        key = "CamErr_Success", def = "Success";
        break;
    case AUTH_HTTP_NO_CONNECTION:
        key = "CamErr_NoConn", def = "not connected";
        break;
    case AUTH_HTTP_NO_RESOURCE:
        key = "CamErr_resourceshortage", def = "not enough resource";
        break;
    case AUTH_HTTP_AUTH_FAILED:
        key = "CamErr_Authfailed", def = "Authentication failed";
        break;
    case 4:
        key = "CamErr_Conntimeout", def = "connect timeout";
        break;
    case AUTH_HTTP_NO_MEMORY:
        key = "CamErr_memoryshortage", def = "Not enough memory";
        break;
    case AUTH_HTTP_BAD_REPLY:
        key = "CamErr_server", def = "Server Error";
        break;
    default:
        key = "CamErr_unknown", def = "other error";
        break;
    }
    return m_config->GetLangString("Live", key, def);
}

void CDlgAuthentication::SetWaiting(bool waiting)
{
    // Kept so that OnDestroy and the destructor can withdraw the name; the frame would otherwise
    // hold a pointer to a dialog that is gone.
    m_waiting = waiting;
    m_frame->SetCameraWaiter(waiting ? this : nullptr);
}

void CDlgAuthentication::SetPollTimer(bool running)
{
    // Setting a timer whose ID is already running replaces it, so a new attempt starts a full
    // period and does not tick twice.
    if (running)
        ::SetTimer(m_hWnd, kPollTimer, kPollMs, nullptr);
    else
        ::KillTimer(m_hWnd, kPollTimer);
}

std::string CDlgAuthentication::Text(const char* key, const char* def)
{
    return m_config->GetLangString("Live", key, def);
}

// CDlgAuthentication: the add-camera dialog (template 166). The user types
// or corrects a camera's address, user ID, password, video port and web
// port; OK asks the camera's web page for its key, adds the camera when it
// is new, opens its stream and waits until the main frame reports it
// connected (WM_CAMERA_CONNECTED), then ends with IDOK and leaves the key in
// the store's PendingCameraKey. The attempt itself is AddCameraFlow; this
// window gives it the key request, the live window, the timer and the texts.
//
// The dialog's key request is its own (not one of a live slot's): its reply
// comes back as a posted WM_ACK_AUTHREPLY carrying a ticket, so a reply of a
// request the dialog has let go of is recognised and dropped, and a request
// still running when the dialog ends is closed.
//
// Threads: user-interface thread; the key request's callback runs on the
// request's thread and only copies the reply and posts.
#pragma once

#include <memory>
#include <string>

#include "add_camera_flow.h"
#include "classlib/classlib.h"
#include "mainwindow/frame/frame_seams.h"
#include "mainwindow/skin/skin_dialogs.h"

enum : UINT {
    IDD_ADD_CAMERA = 166,
    IDC_AUTH_STATUS = 1237,
    IDC_AUTH_IP = 1274,
    IDC_AUTH_ID = 1136,
    IDC_AUTH_PASSWORD = 1138,
    IDC_AUTH_VIDEO_PORT = 1141,
    IDC_AUTH_WEB_PORT = 1304,
    IDC_AUTH_IP_LABEL = 1275,
    IDC_AUTH_ID_LABEL = 1235,
    IDC_AUTH_PASSWORD_LABEL = 1236,
    IDC_AUTH_VIDEO_PORT_LABEL = 1238,
    IDC_AUTH_WEB_PORT_LABEL = 1305,
};

// What the dialog asks of the main frame and its live stream window. Every
// call on the user-interface thread.
class AddCameraFrame {
public:
    virtual ~AddCameraFrame() = default;
    // The live window's OpenCamera: 2 no slot or the engine refused.
    virtual int OpenCamera(int key, const std::string& ip, uint16_t port, const std::string& authKey) = 0;
    // The live window's CloseCamera with a live close reason (6 remove, 7
    // back to the discovered list); 2 when the camera has no live slot.
    virtual int CloseLiveCamera(int key, int reason) = 0;
    virtual bool IsRecording(int key) = 0;
    // The recording manager's RecordEnd.
    virtual void RecordEnd(int key, int reason) = 0;
    // Names the frame's waiting add-camera dialog (null: none).
    virtual void SetCameraWaiter(FrameCameraWaiter* waiter) = 0;
};

struct DialogKeyRequest;

class CDlgAuthentication : public SkinFramedDialog, private AddCameraHost, public FrameCameraWaiter {
public:
    // argument: a configured camera's MAC, an available camera's address,
    // or empty for a new camera.
    CDlgAuthentication(ViewerConfig* config, AddCameraFrame* frame, const std::string& argument);
    ~CDlgAuthentication() override;

    // ---- FrameCameraWaiter
    void PostCameraConnected(int key) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnAuthReply(WPARAM status, LPARAM ticket);
    afx_msg LRESULT OnCameraConnected(WPARAM key, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    // ---- AddCameraHost
    void* RequestAuthKey(const std::string& ip, uint16_t webPort, const std::string& id,
                         const std::string& pwd) override;
    std::string AuthResultText(void* request, int status) override;
    void CloseAuthRequest(void* request) override;
    int OpenCamera(int key, const std::string& ip, uint16_t port, const std::string& authKey) override
    {
        return m_frame->OpenCamera(key, ip, port, authKey);
    }
    int CloseCamera(int key, int reason) override { return m_frame->CloseLiveCamera(key, reason); }
    bool IsRecording(int key) override { return m_frame->IsRecording(key); }
    void RecordEnd(int key, int reason) override { m_frame->RecordEnd(key, reason); }
    void SetWaiting(bool waiting) override;
    void SetPollTimer(bool running) override;
    std::string Text(const char* key, const char* def) override;

    void SetTexts();
    // Writes the fields and the status to the controls.
    void ShowFields();
    void Apply(AddCameraFlow::Result result);

    ViewerConfig* m_config;
    AddCameraFrame* m_frame;
    AddCameraFlow m_flow;
    DialogKeyRequest* m_request = nullptr;  // the attempt's key request, null none
    uint32_t m_nextTicket = 0;
    bool m_waiting = false;  // named as the frame's waiting dialog
    // The exchanged members of the controls.
    CString m_status, m_id, m_password, m_ip;
    int m_videoPort = 50001;
    int m_webPort = 80;
    TextButton m_ok, m_cancel;
};

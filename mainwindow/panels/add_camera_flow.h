// The logic of the add-camera dialog: one camera (typed in by address, found
// by the camera search, or configured but not connected) is authenticated
// with the typed credentials, added to the configuration store when new, its
// live stream opened, and the dialog ends when the main frame reports it
// connected. The dialog window owns one AddCameraFlow and forwards its OK,
// Cancel, timer, key-reply, camera-connected and destroy events to it; the
// flow answers with what the dialog does next.
//
// Rules kept here:
// - A camera typed in by address is added with an empty MAC: it is matched by
//   address and its stream reports the MAC later. A MAC from the search goes
//   through the store's own check (AddConnectedCamera refuses one that is not
//   12 hex digits), never around it.
// - Typed credentials reach a configured camera's record only after its key
//   request succeeded, so a failed attempt leaves no wrong password to save.
// - The key must pass AuthKeyValid before it goes into a stream URL.
// - Every end of an attempt that does not connect (Cancel, time-out, a
//   camera status error, a failed open) closes what the attempt opened: the
//   key request, and the live slot, whose close acknowledgement then removes
//   a typed camera (reason 6) or returns a found one to the discovered list
//   (reason 7). With no slot to close the flow does that itself at once.
// - The poll time-out (31 ticks) holds also while a new camera still waits
//   for its key reply.
//
// Threads: the user-interface thread only; the key reply and the connection
// report arrive there as posted messages.
#pragma once

#include "viewer_services/config/viewer_config.h"

#include <string>

// What the flow needs from the live stream window, the recording manager,
// the main frame and the dialog window. Every call is made on the
// user-interface thread.
class AddCameraHost {
public:
    virtual ~AddCameraHost() = default;
    // Starts the key request of the camera's web page; its reply comes back
    // later through AddCameraFlow::OnAuthReply. Answers a request handle, or
    // null when the request could not be started (no reply will come).
    virtual void* RequestAuthKey(const std::string& ip, uint16_t webPort, const std::string& id,
                                 const std::string& pwd) = 0;
    // The text of a finished request's result ("Success" for success); closes
    // the request, which the flow then no longer names.
    virtual std::string AuthResultText(void* request, int status) = 0;
    // Releases a request whose reply has not come (waits at most 3 s).
    virtual void CloseAuthRequest(void* request) = 0;
    // Opens the live stream of a configured camera; 2 when no slot is free or
    // the engine refused, anything else when the open is under way.
    virtual int OpenCamera(int key, const std::string& ip, uint16_t port, const std::string& authKey) = 0;
    // Closes a camera's live slot with a close reason (6 remove, 7 back to the
    // discovered list, done when the close is acknowledged); 2 when the camera
    // has no live slot and so nothing was closed.
    virtual int CloseCamera(int key, int reason) = 0;
    virtual bool IsRecording(int key) = 0;
    // Ends a recording; the stop acknowledgement then closes the stream with
    // the same reason.
    virtual void RecordEnd(int key, int reason) = 0;
    // Names (true) or clears (false) this dialog as the main frame's waiting
    // add-camera dialog.
    virtual void SetWaiting(bool waiting) = 0;
    // Starts or stops the dialog's 500 ms poll timer.
    virtual void SetPollTimer(bool running) = 0;
    // A status text of language section "Live", or def.
    virtual std::string Text(const char* key, const char* def) = 0;
};

// The dialog's edit fields.
struct AddCameraFields {
    std::string ip;
    std::string id;
    std::string pwd;
    int32_t videoPort = 50001;
    int32_t webPort = 80;
};

class AddCameraFlow {
public:
    enum Phase {
        kIdle,         // nothing under way; OK starts an attempt
        kAwaitingKey,  // the key request runs (poll timer on)
        kOpening,      // the stream is opening (poll timer on, frame waiting)
    };
    // What the dialog does after an event.
    enum Result {
        kStay,       // keep the dialog; write status() to control 1237
        kEndOk,      // end with IDOK; PendingCameraKey names the camera
        kEndCancel,  // end with IDCANCEL
    };

    // argument: a configured camera's MAC, an available camera's MAC or IP,
    // or empty. The store and host outlive the flow.
    AddCameraFlow(ViewerConfig& store, AddCameraHost& host, const std::string& argument);

    // The fields to show when the dialog opens (and sets PendingCameraKey for
    // a configured camera).
    AddCameraFields Open();
    Result OnOk(const AddCameraFields& fields);
    Result OnAuthReply(int status, const char* body);
    Result OnCameraConnected(int key);
    Result OnTimer();
    Result OnCancel();
    // The dialog window is going away: a request still outstanding is closed.
    void OnDestroy();
    // Hands the settings of every other configured camera with the MAC of key's
    // camera to it; a connected one is closed with reason 6 (its recording
    // ended first). 0 when no camera has the key.
    int RetireDuplicateCameras(int key);

    Phase phase() const { return phase_; }
    bool busy() const { return phase_ != kIdle; }
    const std::string& status() const { return status_; }

private:
    CameraRecord* FindCameraByIP() const;
    bool PortsMatch(const CameraRecord& cam) const;
    CameraRecord* AddNewCamera();
    void UndoAttempt();
    void EndAttempt(const std::string& status);
    void CloseRequest();

    ViewerConfig& store_;
    AddCameraHost& host_;
    std::string argument_;
    AddCameraFields fields_;
    Phase phase_ = kIdle;
    std::string status_;
    void* request_ = nullptr;
    int ticks_ = 0;
    bool existing_ = false;    // the attempt concerns a camera configured before it
    bool slotOpened_ = false;  // OpenCamera was asked for the pending camera
    bool addedFound_ = false;  // the dialog added it from the discovered list
    int closingKey_ = -1;      // a camera given up on whose slot is still closing
};

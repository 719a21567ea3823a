// The add-camera dialog's attempt: see add_camera_flow.h.
#include "add_camera_flow.h"

#include "viewer_services/http/auth_http_client.h"

#include <cstring>
#include <vector>

namespace {

const int kPollTicksBeforeTimeOut = 30;  // the 31st tick (about 15.5 s) gives up
const int kCloseRemove = 6;              // close reason: remove the camera
const int kCloseToDiscovered = 7;        // close reason: back to the discovered list
const int kOpenFailed = 2;
const int kNoLiveSlot = 2;
const char kSuccess[] = "Success";

}  // namespace

AddCameraFlow::AddCameraFlow(ViewerConfig& store, AddCameraHost& host, const std::string& argument)
    : store_(store), host_(host), argument_(argument)
{
}

AddCameraFields AddCameraFlow::Open()
{
    if (argument_.empty())
        return fields_;
    if (CameraRecord* cam = store_.FindCameraByMac(argument_)) {
        fields_.ip = cam->IP;
        fields_.videoPort = cam->Port;
        fields_.webPort = cam->HTTPPort;
        store_.PendingCameraKey = store_.KeyOfMac(cam->MAC);
        existing_ = true;
    } else if (const DiscoveredCamera* found = store_.FindDiscoveredCamera(argument_)) {
        fields_.ip = found->IP;
        fields_.videoPort = found->Port;
        fields_.webPort = found->HTTPPort;
    } else {
        fields_.ip = argument_;
    }
    return fields_;
}

CameraRecord* AddCameraFlow::FindCameraByIP() const
{
    for (int i = 0; i < store_.GetCameraCount(); ++i) {
        CameraRecord* cam = store_.GetCameraAt(i);
        // A camera this dialog gave up on stays until its slot's close is
        // acknowledged and then leaves: a new attempt is a new camera.
        if (cam && cam->IP == fields_.ip && cam->Key != closingKey_)
            return cam;
    }
    return nullptr;
}

bool AddCameraFlow::PortsMatch(const CameraRecord& cam) const
{
    return cam.Port == fields_.videoPort || cam.HTTPPort == fields_.webPort;
}

AddCameraFlow::Result AddCameraFlow::OnOk(const AddCameraFields& fields)
{
    if (busy())
        return kStay;
    fields_ = fields;
    argument_ = fields_.ip;
    const bool full = store_.GetCameraCount() > 15;
    if (CameraRecord* cam = FindCameraByIP()) {
        cam->StatusText.clear();
        if (cam->Connected && PortsMatch(*cam)) {
            status_ = host_.Text("Msg_AlreadyConn", "The camera is aleady connected.");
            return kStay;
        }
        if (cam->Connected && full) {
            status_ = host_.Text("Msg_ExceedMaxCam", "exceed camera number, up to 128 cameras.");
            return kStay;
        }
        existing_ = true;
    } else {
        existing_ = false;
        if (full) {
            status_ = host_.Text("Msg_ExceedMaxCam", "exceed camera number, up to 128 cameras.");
            return kStay;
        }
    }
    status_ = host_.Text("Msg_WaitConn", "Connecting... Please wait!");
    phase_ = kAwaitingKey;
    slotOpened_ = false;
    addedFound_ = false;
    request_ = host_.RequestAuthKey(fields_.ip, static_cast<uint16_t>(fields_.webPort), fields_.id, fields_.pwd);
    ticks_ = 0;
    host_.SetPollTimer(true);
    return kStay;
}

AddCameraFlow::Result AddCameraFlow::OnAuthReply(int status, const char* body)
{
    if (phase_ != kAwaitingKey || !request_)
        return kStay;  // a reply of a closed request
    CameraRecord* cam = FindCameraByIP();
    if (cam && !PortsMatch(*cam))
        cam = nullptr;

    // The key becomes part of a stream URL: a body that does not begin with
    // one is a bad reply whatever the status says.
    std::string authKey;
    if (status == AUTH_HTTP_OK) {
        if (body && AuthKeyValid(body))
            authKey.assign(body, AUTH_KEY_LENGTH);
        else
            status = AUTH_HTTP_BAD_REPLY;
    }
    const std::string result = host_.AuthResultText(request_, status);
    request_ = nullptr;
    if (status != AUTH_HTTP_OK) {
        if (cam)
            cam->StatusText = result;
        EndAttempt(result);
        return kStay;
    }

    int key;
    if (cam) {
        if (!cam->Connected) {  // the credentials proved right: now they may be kept
            cam->Port = fields_.videoPort;
            cam->ID = fields_.id;
            cam->PWD = fields_.pwd;
            cam->HTTPPort = fields_.webPort;
        }
        key = cam->Key;
        existing_ = true;
    } else {
        cam = AddNewCamera();
        if (!cam) {
            EndAttempt(host_.Text("ConnFail", "Connect failed"));
            return kStay;
        }
        key = cam->Key;
    }
    store_.PendingCameraKey = key;

    phase_ = kOpening;
    host_.SetWaiting(true);
    if (host_.OpenCamera(key, fields_.ip, static_cast<uint16_t>(fields_.videoPort), authKey) != kOpenFailed) {
        slotOpened_ = true;
        return kStay;
    }
    const std::string failed = host_.Text("ConnFail", "Connect failed");
    if (existing_)
        cam->StatusText = failed;
    else
        UndoAttempt();
    store_.PendingCameraKey = -1;
    EndAttempt(failed);
    return kStay;
}

CameraRecord* AddCameraFlow::AddNewCamera()
{
    CameraRecord record;
    record.IP = argument_;
    record.Port = fields_.videoPort;
    record.HTTPPort = fields_.webPort;
    record.ID = fields_.id;
    record.PWD = fields_.pwd;
    // A camera typed in by address keeps an empty MAC until its stream reports
    // one; a found camera's MAC is checked by the store like any other.
    const DiscoveredCamera* found = store_.FindDiscoveredCamera(argument_);
    if (found && argument_ == found->IP) {
        record.Name = found->Name;
        record.MAC = found->MAC;
        record.Firmware = found->Firmware;
        record.Model = found->Model;
    }
    const int before = store_.GetCameraCount();
    const int key = store_.AddConnectedCamera(record);
    CameraRecord* cam = store_.FindCameraByKey(key);
    if (!cam)
        return nullptr;
    // A found MAC that a configured camera already has gives that camera's key:
    // the attempt then concerns that camera, which no undo may remove.
    existing_ = store_.GetCameraCount() == before;
    addedFound_ = !existing_ && !record.MAC.empty();
    return cam;
}

AddCameraFlow::Result AddCameraFlow::OnCameraConnected(int key)
{
    if (phase_ != kOpening || key != store_.PendingCameraKey)
        return kStay;
    host_.SetWaiting(false);
    CameraRecord* cam = store_.FindCameraByKey(key);
    if (cam && !cam->StatusText.empty() && cam->StatusText != kSuccess)
        return kStay;
    host_.SetPollTimer(false);
    if (!existing_)
        RetireDuplicateCameras(key);
    phase_ = kIdle;
    return kEndOk;
}

AddCameraFlow::Result AddCameraFlow::OnTimer()
{
    if (phase_ == kIdle)
        return kStay;
    ++ticks_;
    const bool timedOut = ticks_ > kPollTicksBeforeTimeOut;
    const std::string noResponse = host_.Text("Msg_LoginNoresponse", "no response");
    if (phase_ == kAwaitingKey) {
        // Also a new camera, which has no key yet, waits at most 31 ticks for
        // its key reply.
        if (timedOut) {
            CloseRequest();
            EndAttempt(noResponse);
        }
        return kStay;
    }
    CameraRecord* cam = store_.FindCameraByKey(store_.PendingCameraKey);
    if (!cam) {  // it left the store meanwhile
        EndAttempt(status_);
        return kStay;
    }
    if (cam->Connected) {
        host_.SetPollTimer(false);
        host_.SetWaiting(false);
        if (!existing_)
            RetireDuplicateCameras(store_.PendingCameraKey);
        phase_ = kIdle;
        return kEndOk;
    }
    if (!cam->StatusText.empty() && cam->StatusText != kSuccess) {
        const std::string text = cam->StatusText;
        if (!existing_)
            UndoAttempt();
        EndAttempt(text);
    } else if (timedOut) {
        if (!existing_)
            UndoAttempt();
        EndAttempt(noResponse);
    }
    return kStay;
}

AddCameraFlow::Result AddCameraFlow::OnCancel()
{
    CloseRequest();
    if (!existing_ && phase_ == kOpening)
        UndoAttempt();
    if (phase_ != kIdle)
        EndAttempt(status_);
    store_.PendingCameraKey = -1;
    return kEndCancel;
}

void AddCameraFlow::OnDestroy()
{
    CloseRequest();
    if (phase_ == kOpening)
        host_.SetWaiting(false);
}

int AddCameraFlow::RetireDuplicateCameras(int key)
{
    CameraRecord* cam = store_.FindCameraByKey(key);
    if (!cam)
        return 0;
    const std::string mac = cam->MAC;
    if (mac.empty())
        return 1;  // nothing to match until the stream reports it
    std::vector<int> older;
    for (int i = 0; i < store_.GetCameraCount(); ++i) {
        CameraRecord* other = store_.GetCameraAt(i);
        if (other && other->Key != key && other->MAC == mac)
            older.push_back(other->Key);
    }
    for (int k : older) {
        CameraRecord* other = store_.FindCameraByKey(k);
        if (!other)
            continue;
        if (other->Connected) {
            if (host_.IsRecording(k))
                host_.RecordEnd(k, kCloseRemove);
            else
                host_.CloseCamera(k, kCloseRemove);
        }
        store_.CopyCameraSettings(k, key);
    }
    return 1;
}

// Takes back the camera this attempt added: its open slot is closed with the
// reason whose acknowledgement removes it (typed) or returns it to the
// discovered list (found); with no slot to close that happens at once. The
// key stays with the camera until then, so it is not handed on while the
// slot is still closing.
void AddCameraFlow::UndoAttempt()
{
    const int key = store_.PendingCameraKey;
    CameraRecord* cam = store_.FindCameraByKey(key);
    store_.PendingCameraKey = -1;
    if (!cam)
        return;
    if (slotOpened_ && host_.CloseCamera(key, addedFound_ ? kCloseToDiscovered : kCloseRemove) != kNoLiveSlot) {
        closingKey_ = key;
        return;
    }
    if (addedFound_)
        store_.DisconnectCamera(cam->MAC);
    else
        store_.RemoveConnectedCameraByKey(key);
}

void AddCameraFlow::EndAttempt(const std::string& status)
{
    host_.SetPollTimer(false);
    if (phase_ == kOpening)
        host_.SetWaiting(false);
    phase_ = kIdle;
    slotOpened_ = false;
    status_ = status;
}

void AddCameraFlow::CloseRequest()
{
    if (!request_)
        return;
    host_.CloseAuthRequest(request_);
    request_ = nullptr;
}

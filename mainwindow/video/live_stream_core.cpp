// The live slots' road: key request, stream open, track configuration,
// play; closing; the engine callback and the message handlers; mode
// changes and the watchdog.
#include "live_stream_core.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <new>

#include "decoders/frontend/codec_front_end.h"
#include "live_status_text.h"
#include "media_engine/stream/camera_key.h"
#include "viewer_services/crypto/credential_cipher.h"
#include "viewer_services/eventlog/event_log.h"

// A key request's meeting point with its callback. The callback may run
// before AuthHttpGetStart has returned, and (when a close timed out) after
// the owner has let the request go; so it never touches the slot: it fills
// this record and posts the slot and ticket, and whichever of the two lets
// go last frees the record.
struct LiveKeyRequest {
    // Guards the fields both threads use: refs, owner, handle, status and key.
    std::mutex lock;
    // Both references are counted before the request starts, so a callback that runs at once
    // cannot free the record under the owner.
    int refs = 2;                     // the owner's and the callback's
    LiveStreamCore* owner = nullptr;  // null once the owner let go
    LivePlatform* platform = nullptr;
    int slot = 0;
    // Tells this request's reply from that of an earlier request on the same slot.
    uint16_t ticket = 0;
    // Null until Start has returned; written and read under the lock.
    AuthHttpRequest* handle = nullptr;
    int status = -1;
    // Zeroed at creation, so a reply without text leaves an empty key, which OnAuthReply refuses
    // by its length.
    char key[IPCAM_KEY_CHARS + 1] = {};
};

namespace {

const char kClientName[] = "ZarvoView";

// Call it with the record's lock held. The caller carries the result out of the locked block and
// deletes there, because the mutex is part of the record.
bool ReleaseRef(LiveKeyRequest* r) { return --r->refs == 0; }

// A host text that can stand between '@' and ':' of a stream URL: letters,
// digits, '.' and '-'.
bool IsHostText(const char* ip)
{
    if (!ip || !*ip)
        return false;
    // n counts the characters before the current one, so the 64th is refused and 63 is the longest
    // host. ConnectCamera's suffix then needs at most 1 + 63 + 1 + 5 characters and the end mark,
    // 71 of its 80 bytes.
    size_t n = 0;
    for (const char* p = ip; *p; ++p, ++n) {
        char c = *p;
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
        if (!ok || n >= 63)
            return false;
    }
    return true;
}

bool EndsWith(const char* text, const char* suffix)
{
    size_t n = strlen(text), m = strlen(suffix);
    // The length test comes first; without it a text shorter than the suffix would be read from
    // before its start.
    return n >= m && memcmp(text + n - m, suffix, m) == 0;
}

// A stream that is refilling its buffer counts as playing, so it can still be hidden or shown.
bool Playing(ZRVMME_URLState st) { return st == ZRVMME_URL_PLAYING || st == ZRVMME_URL_BUFFERING; }

}  // namespace

LiveStreamCore::LiveStreamCore(ViewerConfig* config, const Seams& seams) : config_(config), seams_(seams)
{
    // One record more than there are slots: index 16 belongs to the search engine. The engines
    // keep the addresses of these records, so the object must stay where it is while they exist.
    for (int i = 0; i <= kLiveSlots; ++i)
        users_[i] = {this, i};
    for (int& l : latches_)
        l = -1;
}

// Destroy sets each engine pointer to null once released, so after an explicit Destroy this second
// run finds no engine to close.
LiveStreamCore::~LiveStreamCore() { Destroy(); }

void LiveStreamCore::Debug(const char* format, ...)
{
    // Longer texts are cut at 399 characters by vsnprintf, which also ends them with a zero.
    char text[400];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    seams_.platform->Debug(text);
}

// True as soon as one engine could be made, be it the search engine or a slot's. A slot without an
// engine stays in the array, but FreeSlot passes over it.
bool LiveStreamCore::Create()
{
    bool any = false;
    if (seams_.engine->Create(&searchEngine_, &users_[kLiveSlots], &LiveStreamCore::CmdCallback) != 0)
        searchEngine_ = nullptr;
    any = searchEngine_ != nullptr;
    for (int i = 0; i < kLiveSlots; ++i) {
        LiveSlot& s = slots_[i];
        s.key = -1;
        if (seams_.engine->Create(&s.engine, &users_[i], &LiveStreamCore::CmdCallback) != 0)
            s.engine = nullptr;
        any = any || s.engine;
    }
    for (int& l : latches_)
        l = -1;
    // Clears the running flag and the old results before the first search is started on the new
    // engine.
    StopIPCamSearch();
    StartIPCamSearch();
    return any;
}

// Works in two passes: every open stream is asked to close before the first engine is destroyed.
// Messages still queued afterwards find a URL id of 0 and are dropped by SlotOfAck.
void LiveStreamCore::Destroy()
{
    for (LiveSlot& s : slots_) {
        // Letting the request go clears its owner, so a late reply posts nothing to this window.
        if (s.keyRequest)
            CloseKeyRequest(s, AUTH_HTTP_NO_CONNECTION);
        if (!s.engine)
            continue;
        ZRVMME_URLState st = ZRVMME_URL_CLOSED;
        // The engine is asked only about a slot that has a URL. A slot already closing has had its
        // URLClose and gets no second one.
        bool open = s.urlId && seams_.engine->GetURLState(s.engine, s.urlId, &st) == 0 && st != ZRVMME_URL_CLOSED;
        if (open && s.state != kLiveClosing)
            seams_.engine->URLClose(s.engine, s.urlId);
    }
    for (LiveSlot& s : slots_) {
        seams_.engine->FreeURLInfo(&s.info);
        s.urlId = 0;
        if (s.engine)
            seams_.engine->Destroy(s.engine);
        s.engine = nullptr;
    }
    if (searchEngine_)
        seams_.engine->Destroy(searchEngine_);
    searchEngine_ = nullptr;
    searchRunning_ = false;
    FreeSearchResults();
}

// ---- callbacks (other threads) --------------------------------------------

void LiveStreamCore::CmdCallback(ZRVMME_Engine* engine, void* user, uint32_t ackCode, uint32_t ackId, uint32_t,
                                 uint32_t)
{
    // Runs on an engine thread, so it reads only the user record, the atomic search generation and
    // the seams, and posts the rest. The slot itself is not looked at.
    const EngineUser* u = static_cast<const EngineUser*>(user);
    LiveStreamCore* self = u->core;
    uint32_t type = ZM_ACK_TYPE(ackCode);
    intptr_t result = ZM_ACK_RESULT(ackCode);
    // The search engine has no URL, so its acknowledgement carries the search generation in place
    // of a URL id.
    if (u->slot == kLiveSlots) {
        if (type == ZM_CMD_ACK_IPCAM_SEARCH)
            self->seams_.platform->Post(WM_ACK_IPCAMSEARCH, ackCode, (intptr_t)self->searchGeneration_.load());
        return;
    }
    uint32_t msg;
    switch (type) {
    case ZM_CMD_ACK_URLOPEN:
        msg = WM_ACK_URLOPEN;
        break;
    case ZM_CMD_ACK_URLCLOSE:
        msg = WM_ACK_URLCLOSE;
        break;
    case ZM_CMD_ACK_SETSTREAMCONFIG:
        msg = WM_ACK_SETSTREAMCONFIG;
        break;
    case ZM_CMD_ACK_URLPLAY:
        msg = WM_ACK_URLPLAY;
        break;
    case ZM_CMD_ACK_URLSTOP:
        msg = WM_ACK_URLSTOP;
        break;
    case ZM_CMD_ACK_URLPAUSE:
        msg = WM_ACK_URLPAUSE;
        break;
    case ZM_CMD_ACK_URLRESUME:
        msg = WM_ACK_URLRESUME;
        break;
    case ZM_CMD_ACK_URLRECORDSTART:
        msg = WM_ACK_RECORDSTART;
        break;
    case ZM_CMD_ACK_URLRECORDEND:
        msg = WM_ACK_URLRECORDEND;
        break;
    case ZM_CMD_ACK_EXCEPTION:
        msg = WM_ACK_EXCEPTION;
        break;
    case ZM_CMD_ACK_NOTIFY_SETUP:
        msg = WM_ACK_NOTIFYSETUP;
        break;
    default:
        return;
    }
    // The URL id sits in the upper half: an ackId of 0x00050002 belongs to URL 5.
    uint16_t urlId = (uint16_t)(ackId >> 16);
    if (type == ZM_CMD_ACK_URLRECORDEND) {
        // The file's times are read now: by the time the message runs, a close
        // that followed the end may have taken the URL and its times away.
        uint64_t first = 0, last = 0;
        // The length goes above the result byte. Times of 1000 and 61500 ms give 60 whole seconds,
        // stored as 61, so the word is 61 << 8 = 0x3D00. If the end failed or the times cannot be
        // read, the upper bits stay 0, meaning not known.
        if (result == 0 && self->seams_.engine->GetRecordInfo(engine, urlId, &first, &last) == 0 && last >= first)
            result |= (intptr_t)LiveRecordSecondsWord((last - first) / 1000) << 8;
    }
    self->seams_.platform->Post(msg, LiveAckParam(u->slot, urlId), result);
}

// ConfigureTrack gives this function to the engine as the frameNotify of each track. The low byte
// of the marker is posted with slot and URL id, so an event of a URL replaced meanwhile is dropped
// in Dispatch.
void LiveStreamCore::OnStreamEvent(ZRVMME_Engine*, void* user, uint32_t urlId, uint32_t, uint32_t, uint32_t,
                                   uint32_t marker)
{
    const EngineUser* u = static_cast<const EngineUser*>(user);
    if (u->slot >= kLiveSlots)
        return;
    u->core->seams_.platform->Post(WM_ACK_ALARM, LiveAckParam(u->slot, (uint16_t)urlId), (intptr_t)(marker & 0xFF));
}

void LiveStreamCore::OnKeyReply(AuthHttpRequest*, void* user, AuthHttpStatus status, const char* text)
{
    LiveKeyRequest* r = static_cast<LiveKeyRequest*>(user);
    bool last;
    {
        std::lock_guard<std::mutex> g(r->lock);
        r->status = status;
        if (status == AUTH_HTTP_OK && text) {
            // A longer text is cut to fit the record. A shorter one is kept as it is and fails the
            // length check in OnAuthReply.
            size_t n = strlen(text);
            if (n > IPCAM_KEY_CHARS)
                n = IPCAM_KEY_CHARS;
            memcpy(r->key, text, n);
            r->key[n] = 0;
        }
        // CloseKeyRequest clears the owner under this same lock. Posting inside it means the
        // platform is not used once the owner has let go.
        if (r->owner)
            r->platform->Post(WM_ACK_AUTHREPLY, LiveAckParam(r->slot, r->ticket), status);
        last = ReleaseRef(r);
    }
    // Deleted only after the guard has unlocked the mutex, which lives in the record.
    if (last)
        delete r;
}

// ---- dispatch --------------------------------------------------------------

LiveSlot* LiveStreamCore::SlotOfAck(uintptr_t wParam)
{
    int i = LiveAckSlot(wParam);
    // LiveAckSlot yields 0 to 255, so the upper bound keeps the index inside the 16 slots.
    if (i < 0 || i >= kLiveSlots)
        return nullptr;
    LiveSlot& s = slots_[i];
    // A URL id of 0 means the slot has no URL, so it must not match a message that carries 0.
    if (s.key < 0 || s.urlId == 0 || s.urlId != LiveAckId(wParam))
        return nullptr;
    return &s;
}

// True means the message is one of the live window's, even if it was dropped as outdated; false
// leaves it to the caller.
bool LiveStreamCore::Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    int result = (int)lParam;
    // The key reply carries a ticket and the search end a generation, not a URL id, so both are
    // handled before SlotOfAck could reject them.
    if (msg == WM_ACK_AUTHREPLY) {
        OnAuthReply(LiveAckSlot(wParam), LiveAckId(wParam), result);
        return true;
    }
    if (msg == WM_ACK_IPCAMSEARCH) {
        OnZMAckIPCamSearch((uint32_t)wParam, (uint32_t)lParam);
        return true;
    }
    // Foreign messages are sorted out first, since their wParam does not hold a slot and URL id.
    switch (msg) {
    case WM_ACK_URLOPEN:
    case WM_ACK_URLCLOSE:
    case WM_ACK_SETSTREAMCONFIG:
    case WM_ACK_URLPLAY:
    case WM_ACK_URLSTOP:
    case WM_ACK_URLPAUSE:
    case WM_ACK_URLRESUME:
    case WM_ACK_RECORDSTART:
    case WM_ACK_URLRECORDEND:
    case WM_ACK_EXCEPTION:
    case WM_ACK_NOTIFYSETUP:
    case WM_ACK_ALARM:
        break;
    default:
        return false;
    }
    LiveSlot* s = SlotOfAck(wParam);
    if (!s)
        return true;  // a URL this slot no longer has
    switch (msg) {
    case WM_ACK_URLOPEN:
        OnZMAckURLOpen(*s, result);
        break;
    case WM_ACK_URLCLOSE:
        OnZMAckURLClose(*s, result);
        break;
    case WM_ACK_SETSTREAMCONFIG:
        OnZMAckSetStreamConfig(*s, result);
        break;
    case WM_ACK_URLPLAY:
        OnZMAckURLPlay(*s, result);
        break;
    case WM_ACK_RECORDSTART:
        OnZMAckURLRecordStart(*s, result);
        break;
    case WM_ACK_URLRECORDEND:
        // Undoes the packing of CmdCallback: 0x3D00 gives result 0 and 61, which is 60 seconds
        // plus one. The cast to unsigned makes the shift fill with zeros even for the largest
        // length word.
        OnZMAckURLRecordEnd(*s, result & 0xFF, (uint32_t)result >> 8);
        break;
    case WM_ACK_EXCEPTION:
        OnZMAckException(*s, result);
        break;
    case WM_ACK_NOTIFYSETUP:
        OnZMAckNotifySetup(*s, result);
        break;
    case WM_ACK_ALARM:
        OnAlarm(*s, result);
        break;
    default:
        break;  // stop, pause and resume: nothing to do live
    }
    return true;
}

// ---- slots -----------------------------------------------------------------

LiveSlot* LiveStreamCore::SlotOfKey(int key)
{
    // Two slots can hold the same key while an old stream is closing and its successor opens. The
    // live one wins; a closing slot is returned only when there is no other.
    if (key < 0 || key > kLiveCameraKeyMax)
        return nullptr;
    LiveSlot* closing = nullptr;
    for (LiveSlot& s : slots_) {
        if (s.key != key)
            continue;
        if (s.state != kLiveClosing)
            return &s;
        if (!closing)
            closing = &s;
    }
    return closing;
}

// The cast only shares the lookup; SlotOfKey changes nothing.
const LiveSlot* LiveStreamCore::FindSlot(int key) const { return const_cast<LiveStreamCore*>(this)->SlotOfKey(key); }

LiveSlot* LiveStreamCore::FreeSlot()
{
    // A closing slot keeps its key until the close is finished, so it is not handed out again too
    // early.
    for (LiveSlot& s : slots_)
        if (s.key < 0 && s.engine)
            return &s;
    return nullptr;
}

void LiveStreamCore::SetStatus(LiveSlot& s, const std::string& text)
{
    // At most 103 bytes are copied, which leaves the last byte of the 104 for the end mark.
    size_t n = text.size() < (size_t)kLiveStatusTextMax ? text.size() : (size_t)kLiveStatusTextMax;
    memcpy(s.statusText, text.data(), n);
    s.statusText[n] = 0;
}

void LiveStreamCore::SetWait(LiveSlot& s, int wait)
{
    // Each call restarts the clock, so every step of the road has its full limit, and so has each
    // track's configuration.
    s.wait = wait;
    s.waitSinceMs = seams_.platform->TickMs();
}

void LiveStreamCore::FreeSlotNow(LiveSlot& s)
{
    // The track data must be released before the struct is reset, since the reset drops the
    // pointers to it. The engine stays with the slot for the next camera, and the status text is
    // left as it was.
    seams_.engine->FreeURLInfo(&s.info);
    s.info = ZRVMME_URLInfo();
    s.key = -1;
    s.url[0] = 0;
    s.authKey[0] = 0;
    // Only the pointer is dropped here. A request still running has to go through CloseKeyRequest
    // first, or the owner's reference would never be given back.
    s.keyRequest = nullptr;
    s.recordPath[0] = 0;
    s.recordType = 0;
    s.recordStartTime = 0;
    s.recordStartPosted = false;
    s.stopAfterStart = false;
    s.closeReason = kLiveClosePlain;
    s.urlId = 0;
    s.nextTrack = 0;
    s.render = RenderTarget();
    s.state = kLiveIdle;
    s.wait = kLiveWaitNone;
}

void LiveStreamCore::RememberClose(LiveSlot& s, int reason)
{
    // A removal once asked for is never turned back into a plain close.
    bool removal = s.closeReason == kLiveCloseRemove || s.closeReason == kLiveCloseToDiscovered;
    // With a removal pending, a plain close changes nothing, but another removal replaces it:
    // kLiveCloseRemove followed by kLiveCloseToDiscovered ends as the latter.
    if (reason == kLiveCloseRemove || reason == kLiveCloseToDiscovered || !removal)
        s.closeReason = reason;
}

void LiveStreamCore::FinishRemoval(const LiveSlot& s)
{
    // Must run before FreeSlotNow, which clears the key and reason read here. For any reason other
    // than the two removals it does nothing.
    int reason = s.closeReason;
    if (reason != kLiveCloseRemove && reason != kLiveCloseToDiscovered)
        return;
    CameraRecord* cam = config_->FindCameraByKey(s.key);
    if (!cam)
        return;
    // A copy, because the camera's record may be gone after the calls below while the MAC is still
    // needed for the item update.
    const std::string mac = cam->MAC;
    // A camera that is not on was logged off already when it was lost.
    if ((config_->LogItems & 0x2) && cam->Connected)
        seams_.events->WriteLog(kEventCameraOff, s.key, 0);
    // The pane is looked up and emptied before the camera leaves the configuration; its number is
    // kept for the redraw at the end.
    int layout = config_->FindLayoutSlot(mac);
    if (layout >= 0)
        config_->AssignLayoutSlot(layout, "");
    if (reason == kLiveCloseRemove) {
        seams_.events->RemoveCameraItem(s.key);
        config_->RemoveConnectedCameraByKey(s.key);
    } else {
        config_->DisconnectCamera(mac);
    }
    seams_.events->UpdateItemByMac(mac);
    if (seams_.display->DisplayMode() == 1 && layout >= 0 && layout < kLayoutSlots)
        seams_.display->InvalidatePane(layout);
}

// ---- connecting --------------------------------------------------------------

int LiveStreamCore::ConnectCamera(int key, const char* ip, uint16_t streamPort, const std::string& userId,
                                  const std::string& password, uint16_t webPort)
{
    // Returns 3 if this camera is already held under this key, 1 if its slot was given the new
    // key, and 0 otherwise. 0 covers a started request as well as a failure; the outcome of a
    // started request comes later through OnCameraConnected.
    if (key < 0 || key > kLiveCameraKeyMax || !IsHostText(ip))
        return 0;
    char suffix[80];
    snprintf(suffix, sizeof suffix, "@%s:%d", ip, (int)streamPort);
    for (LiveSlot& s : slots_) {
        // While the key request runs the URL is just the suffix, and afterwards it still ends with
        // it, so one test covers both phases. The leading '@' keeps host cam1 from matching xcam1.
        if (s.key < 0 || !EndsWith(s.url, suffix))
            continue;
        if (s.key == key)
            return 3;
        // The same address under another key: the stream goes on, and a slot that held the new key
        // gets the old one in exchange.
        ReKeySlot(s.key, key);
        return 1;
    }
    // The camera was open under another address.
    for (LiveSlot& s : slots_)
        if (s.key == key)
            CloseSlot(s, kLiveClosePlain);
    // The slot just told to close is still taken, so the new address needs a different one. With
    // all slots in use the call ends here.
    LiveSlot* s = FreeSlot();
    if (!s)
        return 0;
    // Stored already now so that a second call for this address is recognised before the key has
    // arrived.
    snprintf(s->url, sizeof s->url, "%s", suffix);
    s->state = kLiveOpening;
    s->key = key;
    s->closeReason = kLiveClosePlain;
    SetWait(*s, kLiveWaitKey);
    // Without a running request no reply would ever free the slot, so it is given back at once.
    if (!RequestAuthKey(*s, ip, webPort, userId, password))
        FreeSlotNow(*s);
    return 0;
}

AuthHttpRequest* LiveStreamCore::RequestAuthKey(LiveSlot& s, const char* ip, uint16_t webPort,
                                                const std::string& userId, const std::string& password)
{
    char url[128];
    int n = snprintf(url, sizeof url, "http://%s:%d/zarvoview_auth.cgi", ip, (int)webPort);
    // The longest host and a five-digit port give 7 + 63 + 1 + 5 + 19 = 95 characters, so a host
    // accepted by IsHostText stays below this limit.
    if (n < 0 || n > 99)
        return nullptr;
    LiveKeyRequest* r = new (std::nothrow) LiveKeyRequest();
    if (!r)
        return nullptr;
    r->owner = this;
    r->platform = seams_.platform;
    r->slot = Index(s);
    // Zero is skipped when the counter wraps, so a ticket is never 0.
    if (++nextTicket_ == 0)
        nextTicket_ = 1;
    r->ticket = nextTicket_;
    uint8_t uid[16], pwd[16];
    CredentialFieldFromText(userId.c_str(), uid);
    CredentialFieldFromText(password.c_str(), pwd);
    s.keyRequest = r;
    AuthHttpRequest* h = seams_.keys->Start(url, uid, pwd, &LiveStreamCore::OnKeyReply, r);
    memset(pwd, 0, sizeof pwd);
    // A refused start is taken to mean no callback will come, so the record is deleted without
    // regard to the callback's reference.
    if (!h) {
        s.keyRequest = nullptr;
        delete r;
        return nullptr;
    }
    // The callback may have run already, but the owner's reference is still held, so the record
    // exists. The lock orders this write against other uses of the record.
    std::lock_guard<std::mutex> g(r->lock);
    r->handle = h;
    return h;
}

std::string LiveStreamCore::CloseKeyRequest(LiveSlot& s, int status)
{
    LiveKeyRequest* r = s.keyRequest;
    // The slot forgets the request first; a reply already in the message queue then finds no
    // request and is ignored.
    s.keyRequest = nullptr;
    if (r) {
        AuthHttpRequest* h;
        {
            std::lock_guard<std::mutex> g(r->lock);
            h = r->handle;
        }
        // Called with the lock released: the callback takes the same lock, so a Close that waits
        // for the callback would otherwise block for good.
        seams_.keys->Close(h);
        bool last;
        {
            std::lock_guard<std::mutex> g(r->lock);
            // From here on a late callback posts nothing and only gives back its reference,
            // freeing the record if it is the last.
            r->owner = nullptr;
            last = ReleaseRef(r);
        }
        if (last)
            delete r;
    }
    // The text depends only on the status passed in; callers that close for their own reasons may
    // ignore it.
    return AuthResultText(*seams_.events, status);
}

void LiveStreamCore::OnAuthReply(int index, uint16_t ticket, int status)
{
    if (index < 0 || index >= kLiveSlots)
        return;
    LiveSlot& s = slots_[index];
    LiveKeyRequest* r = s.keyRequest;
    if (!r || r->ticket != ticket)
        return;  // a request this slot no longer waits for
    // Copied out before CloseKeyRequest, which may free the record.
    char key[IPCAM_KEY_CHARS + 1];
    {
        std::lock_guard<std::mutex> g(r->lock);
        memcpy(key, r->key, sizeof key);
    }
    s.wait = kLiveWaitNone;
    SetStatus(s, CloseKeyRequest(s, status));
    // The order matters in each failure branch: the frame is told while the slot still has its
    // key, then a removal asked for meanwhile is carried out, and only then is the slot cleared.
    if (status != AUTH_HTTP_OK) {
        seams_.events->OnCameraConnected(s, ZM_ERR_AUTH_FAILED);
        FinishRemoval(s);
        FreeSlotNow(s);
        return;
    }
    s.url[0] = 0;
    CameraRecord* cam = config_->FindCameraByKey(s.key);
    // A successful request can still bring an unusable key; it is reported as a failed login.
    if (!AuthKeyValid(key) || strlen(key) != IPCAM_KEY_CHARS) {
        SetStatus(s, AuthResultKeyText(*seams_.events));
        seams_.events->OnCameraConnected(s, ZM_ERR_AUTH_FAILED);
        FinishRemoval(s);
        FreeSlotNow(s);
        return;
    }
    if (!cam) {
        // The camera left the configuration while its key was on its way.
        FreeSlotNow(s);
        return;
    }
    // The address comes from the configuration as it is now. It is copied because a failing
    // OpenSlot may remove the camera's record while the text is in use.
    const std::string ip = cam->IP;
    OpenSlot(s, ip.c_str(), (uint16_t)cam->Port, key);
}

int LiveStreamCore::OpenCamera(int key, const char* ip, uint16_t streamPort, const char* authKey)
{
    // Returns 0 once the open is posted and 2 for a bad key, no free slot or a refused open. This
    // way in skips the key request, so the caller must bring the key.
    if (key < 0 || key > kLiveCameraKeyMax)
        return 2;
    LiveSlot* s = SlotOfKey(key);
    if (!s) {
        s = FreeSlot();
        if (!s)
            return 2;
        s->key = key;
        s->state = kLiveOpening;
        s->closeReason = kLiveClosePlain;
    }
    return OpenSlot(*s, ip, streamPort, authKey);
}

int LiveStreamCore::OpenSlot(LiveSlot& s, const char* ip, uint16_t streamPort, const char* authKey)
{
    // The key becomes the user part of the URL and a line of the stream
    // request: only a key of key characters is let through.
    int n = -1;
    // If a check fails, n stays -1, the engine is not called, and the code below treats it like an
    // open the engine refused.
    if (authKey && AuthKeyValid(authKey) && strlen(authKey) == IPCAM_KEY_CHARS && IsHostText(ip))
        n = snprintf(s.url, sizeof s.url, "ipca://%s@%s:%d", authKey, ip, (int)streamPort);
    ZM_ERR r = ZM_ERR_INVALID_PARAM;
    // snprintf returns the length it wanted, so this also catches a URL that was cut.
    if (n > 0 && n < (int)sizeof s.url) {
        memcpy(s.authKey, authKey, IPCAM_KEY_CHARS + 1);
        s.state = kLiveOpening;
        SetWait(s, kLiveWaitOpen);
        // The length passed includes the end mark. The engine writes urlId before it posts, so the
        // acknowledgement finds its slot.
        r = seams_.engine->URLOpen(s.engine, s.url, (uint32_t)n + 1, &s.urlId, kClientName);
    }
    if (r != 0) {
        // Host and port are logged but not the key, and an unchecked host is shown as "?".
        Debug("OpenCamera failed @%s:%d (%d)\n", IsHostText(ip) ? ip : "?", (int)streamPort, (int)r);
        FinishRemoval(s);
        FreeSlotNow(s);
        return 2;
    }
    return 0;
}

// ---- acknowledgements --------------------------------------------------------

void LiveStreamCore::OnZMAckURLOpen(LiveSlot& s, int result)
{
    // A slot the watchdog closed while it opened: the close acknowledgement
    // that follows frees it.
    if (s.state == kLiveClosing)
        return;
    if (s.state == kLiveOpening)
        s.state = kLiveIdle;
    s.wait = kLiveWaitNone;
    SetStatus(s, OpenResultText(*seams_.events, result));
    // A failed open is closed as well, and the slot stays taken until that close is acknowledged
    // or refused.
    if (result != 0) {
        CloseAndTell(s, [&] { seams_.events->OnCameraConnected(s, result); });
        return;
    }
    // CloseSlot only notes a close asked for while the slot is opening; it is carried out here.
    if (s.closeReason == kLiveCloseStream || s.closeReason == kLiveCloseRemove ||
        s.closeReason == kLiveCloseToDiscovered) {
        // Closed before anything was read of it: nobody is told it connected.
        CloseAndTell(s, [] {});
        return;
    }
    // The old description is released before the new one is read, and the id is filled in to say
    // which URL is meant.
    seams_.engine->FreeURLInfo(&s.info);
    s.info = ZRVMME_URLInfo();
    s.info.urlId = s.urlId;
    ZM_ERR r = seams_.engine->GetURLInfo(s.engine, &s.info);
    if (r != 0) {
        // An open stream whose description cannot be read would stay open and
        // unconfigured for the run: it is closed and tried again later.
        SetStatus(s, SetupFailText(*seams_.events));
        CloseAndTell(s, [&] { seams_.events->OnCameraConnected(s, r); });
        return;
    }
    seams_.events->OnCameraConnected(s, 0);
    // The frame may have closed the camera meanwhile.
    if (s.key < 0 || s.state == kLiveClosing)
        return;
    s.nextTrack = 0;
    // With no track there is nothing to configure or play; the slot stays open and idle, with no
    // wait set.
    if (s.info.trackCount == 0)
        return;
    ConfigureTrack(s);
}

void LiveStreamCore::ConfigureTrack(LiveSlot& s)
{
    // Sets up one track per call; the acknowledgement brings the next. An index past the table or
    // an empty entry fails the stream instead of being followed.
    ZRVMME_TrackInfo* t = s.nextTrack < ZRVMME_MAX_TRACKS ? s.info.tracks[s.nextTrack] : nullptr;
    if (!t)
        return FailStream(s, SetupFailText(*seams_.events), ZM_ERR_INVALID_DATA);
    TrackOutputConfig cfg = {};
    cfg.frameNotify = (uintptr_t)&LiveStreamCore::OnStreamEvent;
    // Other tracks, and video no decoder supports, keep the zeroed settings: they get the event
    // callback but no render target.
    if (t->mediaType == ZM_MEDIA_VIDEO && IsCodecSupported(t->codec)) {
        // A camera in no pane, or any while playback is shown, is not decoded
        // to the screen from its first picture on (the play acknowledgement
        // would come after the first pictures).
        if (HiddenOnPlay(s))
            cfg.hidden = 2;
        // The engine receives the address of the slot's own render record, which therefore must
        // outlive the stream. The camera key in it is rewritten by ReKeySlot.
        s.render.userValue = (uintptr_t)s.key;
        s.render.parameter = seams_.display->LiveFrameParameter();
        s.render.display = seams_.display->LiveFrameCallback();
        cfg.renderTarget = (uintptr_t)&s.render;
        if (CameraRecord* cam = config_->FindCameraByKey(s.key)) {
            int16_t index = (int16_t)CameraResolutionIndex(t->width);
            // The frame is told only when the index has changed. A width not in the table is
            // stored as -1.
            if (index != cam->Resolution) {
                cam->Resolution = index;
                seams_.events->UpdateCameraItem(s.key);
            }
        }
    }
    // Counted before the request, so the acknowledgement already sees the number of tracks handed
    // over.
    ++s.nextTrack;
    SetWait(s, kLiveWaitConfig);
    ZM_ERR r = seams_.engine->SetStreamConfig(s.engine, s.urlId, t->trackId, &cfg);
    if (r != 0)
        FailStream(s, SetupFailText(*seams_.events), r);
}

void LiveStreamCore::OnZMAckSetStreamConfig(LiveSlot& s, int result)
{
    if (s.state == kLiveClosing)
        return;
    if (result != 0)
        return FailStream(s, SetupFailText(*seams_.events), result);
    // With two tracks, the first acknowledgement finds nextTrack 1 and configures the second; the
    // next finds 2 and starts the play.
    if (s.nextTrack < s.info.trackCount)
        return ConfigureTrack(s);
    SetWait(s, kLiveWaitPlay);
    ZM_ERR r = seams_.engine->URLPlay(s.engine, s.urlId);
    if (r != 0) {
        Debug("URLPlay refused %d (%d)\n", Index(s), (int)r);
        FailStream(s, SetupFailText(*seams_.events), r);
    }
}

void LiveStreamCore::OnZMAckURLPlay(LiveSlot& s, int result)
{
    if (s.state == kLiveClosing)
        return;
    s.wait = kLiveWaitNone;
    // The wait is over either way; a refusal closes the stream through FailStream.
    if (result != 0)
        return FailStream(s, SetupFailText(*seams_.events), result);
    // A camera in no pane, or any camera while playback is shown, streams and
    // records without being decoded to the screen.
    if (HiddenOnPlay(s))
        seams_.engine->SetTrackHidden(s.engine, s.urlId, 2);
}

bool LiveStreamCore::HiddenOnPlay(const LiveSlot& s)
{
    CameraRecord* cam = config_->FindCameraByKey(s.key);
    // A key without a configured camera counts as visible, so nothing is hidden for it.
    if (!cam)
        return false;
    // No pane gives a negative number; one beyond the layout's slots counts as no pane too.
    int layout = config_->FindLayoutSlot(cam->MAC);
    return layout < 0 || layout >= kLayoutSlots || seams_.display->DisplayMode() == 2;
}

void LiveStreamCore::FailStream(LiveSlot& s, const std::string& status, int result)
{
    SetStatus(s, status);
    // The camera counted as connected: the frame marks it off (so the next
    // reconnect tick opens it again) and logs its loss.
    CloseAndTell(s, [&] { seams_.events->OnCameraException(s, result); });
}

template <class Tell> void LiveStreamCore::CloseAndTell(LiveSlot& s, Tell tell)
{
    // The state is set before tell runs, because the frame may call back into this class: a close
    // it asks for is then only noted, and a reconnect takes another slot.
    s.state = kLiveClosing;
    s.wait = kLiveWaitNone;
    // The answer is kept until tell has run, so the slot still holds its key and status while the
    // frame is told.
    bool posted = seams_.engine->URLClose(s.engine, s.urlId) == 0;
    tell();
    if (posted)
        return;
    // Nothing will acknowledge a close: the slot is free now.
    FinishRemoval(s);
    FreeSlotNow(s);
}

void LiveStreamCore::OnZMAckURLClose(LiveSlot& s, int)
{
    // The usual end of a slot, whatever the result: a noted removal is carried out while key and
    // reason are still there.
    FinishRemoval(s);
    FreeSlotNow(s);
}

void LiveStreamCore::OnZMAckNotifySetup(LiveSlot& s, int)
{
    CameraRecord* cam = config_->FindCameraByKey(s.key);
    seams_.engine->FreeURLInfo(&s.info);
    s.info = ZRVMME_URLInfo();
    s.info.urlId = s.urlId;
    // Read again because the stream's setup has changed. If reading fails, the camera's index
    // stays, but the recording checks below still run.
    bool read = seams_.engine->GetURLInfo(s.engine, &s.info) == 0;
    if (cam && read) {
        for (int i = 0; i < s.info.trackCount && i < ZRVMME_MAX_TRACKS; ++i) {
            const ZRVMME_TrackInfo* t = s.info.tracks[i];
            if (!t || t->mediaType != ZM_MEDIA_VIDEO)
                continue;
            int index = CameraResolutionIndex(t->width);
            // Unlike ConfigureTrack, an unknown width leaves the stored index alone.
            if (index >= 0 && index != cam->Resolution) {
                cam->Resolution = (int16_t)index;
                seams_.events->UpdateCameraItem(s.key);
            }
            // Only the first video track sets the camera's picture size.
            break;
        }
    }
    // The file in the making has the old format: it ends here, and the next
    // recording decision starts one with the new.
    if (!seams_.engine->IsRecording(s.engine, s.urlId))
        return;
    // The start is not acknowledged yet, so the stop is left as a mark on the slot.
    if (s.state == kLiveRecordStarting) {
        s.stopAfterStart = true;
        return;
    }
    // A stop is already on its way and ends the file with the old format.
    if (s.state == kLiveRecordStopping)
        return;
    seams_.events->RecordEnd(s.key, kLiveClosePlain);
}

void LiveStreamCore::OnZMAckException(LiveSlot& s, int result)
{
    // Only the text is set here; the slot keeps its state and URL, and what follows is up to the
    // frame.
    SetStatus(s, ConnectionEventText(*seams_.events, result));
    seams_.events->OnCameraException(s, result);
}

// ---- closing -----------------------------------------------------------------

int LiveStreamCore::CloseCamera(int key, int reason)
{
    // Returns 1 for a bad key and 2 for no slot or no readable URL. 3 means the reason was noted
    // for a close or open under way, 0 that the close is posted or the URL was closed already, and
    // 6 that the engine refused.
    if (key < 0 || key > kLiveCameraKeyMax)
        return 1;
    LiveSlot* s = SlotOfKey(key);
    if (!s)
        return 2;
    Debug("CloseCamera %d\n", key);
    return CloseSlot(*s, reason);
}

int LiveStreamCore::CloseSlot(LiveSlot& s, int reason)
{
    if (s.state == kLiveClosing) {
        RememberClose(s, reason);
        return 3;
    }
    if (s.state == kLiveOpening) {
        // A plain reason is turned into kLiveCloseStream, since OnZMAckURLOpen does not act on a
        // plain one and the close would be lost.
        RememberClose(s, (reason == kLiveCloseRemove || reason == kLiveCloseToDiscovered) ? reason : kLiveCloseStream);
        return 3;
    }
    ZRVMME_URLState st;
    if (!s.urlId || seams_.engine->GetURLState(s.engine, s.urlId, &st) != 0)
        return 2;
    if (st == ZRVMME_URL_CLOSED)
        return 0;
    // Kept so that a refused close leaves the slot as it was, for example still marked as starting
    // a recording.
    int before = s.closeReason, beforeState = s.state;
    RememberClose(s, reason);
    s.state = kLiveClosing;
    if (seams_.engine->URLClose(s.engine, s.urlId) != 0) {
        s.closeReason = before;
        s.state = beforeState;
        return 6;
    }
    // Cleared only after the close was accepted; otherwise the watchdog must go on watching the
    // old wait.
    s.wait = kLiveWaitNone;
    return 0;
}

int LiveStreamCore::ReKeySlot(int a, int b)
{
    if (a < 0 || a > kLiveCameraKeyMax || b < 0 || b > kLiveCameraKeyMax)
        return 1;
    LiveSlot* sa = SlotOfKey(a);
    if (!sa)
        return 2;
    // Both slots are looked up before either key changes. For 2 and 5, setting the first slot to 5
    // earlier could make this lookup find that same slot.
    LiveSlot* sb = SlotOfKey(b);
    sa->key = b;
    sa->render.userValue = (uintptr_t)b;
    // If nobody holds b, the slot simply takes it. With a equal to b both pointers are the same
    // and nothing is swapped.
    if (sb && sb != sa) {
        sb->key = a;
        sb->render.userValue = (uintptr_t)a;
    }
    return 0;
}

// ---- display ---------------------------------------------------------------

void LiveStreamCore::SetLayout(int code) { seams_.display->SetLayoutCode(code); }

void LiveStreamCore::OnModeChanged(int mode)
{
    // Entering mode 2 hides every playing stream. One still on its way to playing is caught later
    // by HiddenOnPlay.
    if (mode == 2) {
        for (LiveSlot& s : slots_) {
            ZRVMME_URLState st;
            if (s.key >= 0 && s.urlId && seams_.engine->GetURLState(s.engine, s.urlId, &st) == 0 && Playing(st))
                seams_.engine->SetTrackHidden(s.engine, s.urlId, 2);
        }
    } else if ((mode == 0 || mode == 1) && seams_.display->DisplayMode() == 2) {
        for (LiveSlot& s : slots_) {
            CameraRecord* cam = s.key >= 0 ? config_->FindCameraByKey(s.key) : nullptr;
            ZRVMME_URLState st;
            if (!cam || !s.urlId || seams_.engine->GetURLState(s.engine, s.urlId, &st) != 0 || !Playing(st))
                continue;
            int layout = config_->FindLayoutSlot(cam->MAC);
            // Only cameras with a pane are shown again; the others go on streaming undecoded.
            if (layout >= 0 && layout < kLayoutSlots)
                seams_.engine->SetTrackHidden(s.engine, s.urlId, 0);
        }
    }
    // Comes last, because the branch above compares with the mode being left.
    seams_.display->SetDisplayMode(mode);
}

// Returns the hidden value now in force: 0 shown, 2 hidden. A camera without a playing stream also
// gives 2, and a failed change gives the value from before.
int LiveStreamCore::SetVideoShown(int key, bool show)
{
    LiveSlot* s = SlotOfKey(key);
    if (!s || !s->urlId)
        return 2;
    ZRVMME_URLState st;
    if (seams_.engine->GetURLState(s->engine, s->urlId, &st) != 0 || !Playing(st))
        return 2;
    uint32_t hidden = 2;
    if (seams_.engine->GetTrackHidden(s->engine, s->urlId, &hidden) != 0)
        return 2;
    if (show && hidden == 2)
        return seams_.engine->SetTrackHidden(s->engine, s->urlId, 0) == 0 ? 0 : (int)hidden;
    if (!show && hidden == 0)
        return seams_.engine->SetTrackHidden(s->engine, s->urlId, 2) == 0 ? 2 : (int)hidden;
    // Reached when the track already is as wished, or has a value other than 0 and 2, which is
    // passed on unchanged.
    return (int)hidden;
}

int LiveStreamCore::IsOpen(int key)
{
    LiveSlot* s = SlotOfKey(key);
    if (!s)
        return 0;
    // Answered before the engine is asked, since a slot waiting for its key has no URL yet.
    // Otherwise the result is 0 for nothing open, or the engine's own state number.
    if (s->state == kLiveOpening)
        return 1;
    ZRVMME_URLState st;
    if (!s->urlId || seams_.engine->GetURLState(s->engine, s->urlId, &st) != 0)
        return 0;
    return (int)st;
}

// ---- watchdog ----------------------------------------------------------------

void LiveStreamCore::Watchdog()
{
    uint64_t now = seams_.platform->TickMs();
    for (LiveSlot& s : slots_) {
        if (s.key < 0 || s.wait == kLiveWaitNone)
            continue;
        // The last branch stands for kLiveWaitPlay, so a new kind of wait needs its own line here
        // or it gets the play limit.
        uint32_t limit = s.wait == kLiveWaitKey ? kLiveKeyWaitMs
            : s.wait == kLiveWaitOpen           ? kLiveOpenWaitMs
            : s.wait == kLiveWaitConfig         ? kLiveConfigWaitMs
                                                : kLivePlayWaitMs;
        if (now - s.waitSinceMs < limit)
            continue;
        Debug("Watchdog: slot %d waited %u ms in phase %d\n", Index(s), (unsigned)(now - s.waitSinceMs), (int)s.wait);
        // No URL exists in this phase, so the slot is freed directly without an engine close. A
        // reply that still arrives finds no request and is dropped.
        if (s.wait == kLiveWaitKey) {
            // The camera took the connection and never answered.
            CloseKeyRequest(s, AUTH_HTTP_NO_CONNECTION);
            SetStatus(s, AuthResultText(*seams_.events, 4));
            s.wait = kLiveWaitNone;
            seams_.events->OnCameraConnected(s, ZM_ERR_TIMEOUT);
            FinishRemoval(s);
            FreeSlotNow(s);
        } else if (s.wait == kLiveWaitOpen) {
            // The engine closes it once the open has ended.
            SetStatus(s, OpenResultText(*seams_.events, ZM_ERR_TIMEOUT));
            // A removal noted earlier survives this call, and the closing state makes
            // OnZMAckURLOpen ignore an open that succeeds late.
            RememberClose(s, kLiveCloseStream);
            CloseAndTell(s, [&] { seams_.events->OnCameraConnected(s, ZM_ERR_TIMEOUT); });
        } else {
            // Configuration and play come after the frame was told of the connection, so the
            // timeout is reported as the loss of a connected camera.
            FailStream(s, OpenResultText(*seams_.events, ZM_ERR_TIMEOUT), ZM_ERR_TIMEOUT);
        }
    }
}

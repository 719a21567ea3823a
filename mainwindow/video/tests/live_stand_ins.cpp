/*
 * Replaces the collaborators of LiveStreamCore (streaming engine, key client, frame, display and
 * message queue) with in-memory versions, and wires them to a real core in Rig. Calls made by the
 * core are mostly written down as short text lines, which a test compares and empties with Take.
 * The engine and key client normally accept a call and do nothing more: the test decides when the
 * answer comes by calling Ack, SearchAck or Reply. Messages the core has queued are handled only
 * when Pump runs, so a test steps through a connection as answer, pump, answer, pump.
 */
#include "live_stand_ins.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace live_test {

// ---- engine ------------------------------------------------------------------

StandInEngine::~StandInEngine()
{
    // Engines are freed only here. Destroy just records the call, so a test can still name a slot
    // in Ack after the core has destroyed its engine.
    for (Engine* e : engines_)
        delete e;
}

// The swap leaves calls empty, so each Take returns just what was recorded since the previous one.
std::vector<std::string> StandInEngine::Take()
{
    std::vector<std::string> out;
    out.swap(calls);
    return out;
}

// Matches by prefix, so a short argument can match a longer one: "1 URLPlay 1" is also found in "1
// URLPlay 12".
bool StandInEngine::Called(const std::string& prefix) const
{
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// Searches by index, not by position in engines_, because the search engine sits first with index
// -1. An unknown slot ends the test run at once.
StandInEngine::Engine& StandInEngine::Of(int slot)
{
    for (Engine* e : engines_)
        if (e->index == slot)
            return *e;
    abort();
}

std::string StandInEngine::Name(const Engine* e) const
{
    return e->index < 0 ? std::string("S") : std::to_string(e->index);
}

// Records the call before looking at refuse, so refused calls appear in the log too. An entry in
// refuse is the bare call name and applies to every engine. Closing URL 3 on slot 0 is recorded as
// "0 URLClose 3".
bool StandInEngine::Refused(Engine* e, const std::string& call, const std::string& args)
{
    calls.push_back(Name(e) + " " + call + (args.empty() ? "" : " " + args));
    return refuse.count(call) != 0;
}

// Gives null when no URL is open or when the id belongs to an earlier one, which is how the calls
// below detect a stale id.
StandInEngine::Url* StandInEngine::UrlOf(Engine* e, uint16_t id)
{
    return e->hasUrl && e->url.id == id ? &e->url : nullptr;
}

// Plays the engine's answer to an earlier request. The URL's state changes first and the callback
// runs last, on the caller's stack, so a core that queries the engine from inside the callback
// sees the new state.
void StandInEngine::Ack(int slot, uint32_t type, ZM_ERR result, uint16_t track)
{
    Engine& e = Of(slot);
    // Saved up front because a close acknowledgement resets e.url, and the callback must still
    // carry the id of the URL that was closed.
    uint16_t id = e.url.id;
    if (e.hasUrl) {
        switch (type) {
        case ZM_CMD_ACK_URLOPEN:
            e.url.state = ZRVMME_URL_OPENED;
            break;
        case ZM_CMD_ACK_URLPLAY:
            if (result == 0)
                e.url.state = ZRVMME_URL_PLAYING;
            break;
        case ZM_CMD_ACK_URLRECORDSTART:
            e.url.recording = result == 0;
            break;
        case ZM_CMD_ACK_URLRECORDEND:
            e.url.recording = false;
            break;
        case ZM_CMD_ACK_URLCLOSE:
            // The URL is given up here and not in URLClose. Until this acknowledgement is sent,
            // another URLOpen on the same engine gets ZM_ERR_NO_FREE_SLOT.
            e.hasUrl = false;
            e.url = Url();
            break;
        }
    }
    e.callback(reinterpret_cast<ZRVMME_Engine*>(&e), e.user, ZM_ACK_CODE(type, result), ZM_ACK_ID(id, track), 0, 0);
}

// Leaves the URL's state alone and sends whatever id it is given, so a test can deliver a late
// answer for a URL that has since been replaced.
void StandInEngine::AckWithId(int slot, uint32_t type, uint16_t urlId, ZM_ERR result)
{
    Engine& e = Of(slot);
    e.callback(reinterpret_cast<ZRVMME_Engine*>(&e), e.user, ZM_ACK_CODE(type, result), ZM_ACK_ID(urlId, 0), 0, 0);
}

void StandInEngine::SearchAck(ZM_ERR result)
{
    Engine& e = Of(-1);
    e.callback(reinterpret_cast<ZRVMME_Engine*>(&e), e.user, ZM_ACK_CODE(ZM_CMD_ACK_IPCAM_SEARCH, result), 0, 0, 0);
}

// Delivers one frame through the first stored config that has a frameNotify, then stops. Nothing
// happens if no track was configured with one.
void StandInEngine::Frame(int slot, uint32_t marker)
{
    Engine& e = Of(slot);
    for (auto& c : e.url.configs) {
        if (!c.second.frameNotify)
            continue;
        auto notify = reinterpret_cast<ZRVMME_FrameNotify>(c.second.frameNotify);
        notify(reinterpret_cast<ZRVMME_Engine*>(&e), e.user, e.url.id, ZM_MEDIA_VIDEO, 40, 0, marker);
        return;
    }
}

ZM_ERR StandInEngine::Create(ZRVMME_Engine** out, void* user, ZRVMME_CmdCallback callback)
{
    Engine* e = new Engine();
    // The size is read before the push, so the first engine gets -1, the second 0, the third 1.
    // Slot numbers therefore match only if the core creates its slot engines in slot order after
    // the search engine.
    e->index = (int)engines_.size() - 1;  // the first one is the search engine
    e->user = user;
    e->callback = callback;
    engines_.push_back(e);
    *out = reinterpret_cast<ZRVMME_Engine*>(e);
    return 0;
}

void StandInEngine::Destroy(ZRVMME_Engine* engine) { Refused(E(engine), "Destroy", ""); }

ZM_ERR StandInEngine::URLOpen(ZRVMME_Engine* engine, const char* url, uint32_t urlBytes, uint16_t* outUrlId,
                              const char* userAgent)
{
    Engine* e = E(engine);
    if (Refused(e, "URLOpen", std::string(url) + " " + userAgent))
        return ZM_ERR_INVALID_STATE;
    // The byte count includes the terminating zero: a URL of 20 characters must come with 21.
    if (urlBytes != strlen(url) + 1)
        return ZM_ERR_INVALID_PARAM;
    if (e->hasUrl)
        return ZM_ERR_NO_FREE_SLOT;
    // Each open gets a new id, so ids from the previous URL stop matching in UrlOf. After 0xFFFF
    // the count goes on at 1, and 0 is never handed out.
    e->idCounter = (uint16_t)(e->idCounter == 0xFFFF ? 1 : e->idCounter + 1);
    e->hasUrl = true;
    e->url = Url();
    e->url.id = e->idCounter;
    *outUrlId = e->url.id;
    // With ackInsideOpen the callback runs before URLOpen returns. The id has already been stored
    // through outUrlId by then.
    if (ackInsideOpen)
        Ack(e->index, ZM_CMD_ACK_URLOPEN, openAckResult);
    return 0;
}

ZM_ERR StandInEngine::URLClose(ZRVMME_Engine* engine, uint16_t urlId)
{
    Engine* e = E(engine);
    if (Refused(e, "URLClose", std::to_string(urlId)))
        return ZM_ERR_INVALID_STATE;
    // Only checks the id. The URL stays open until the test sends ZM_CMD_ACK_URLCLOSE.
    return UrlOf(e, urlId) ? 0 : ZM_ERR_INVALID_PARAM;
}

ZM_ERR StandInEngine::URLPlay(ZRVMME_Engine* engine, uint16_t urlId)
{
    Engine* e = E(engine);
    if (Refused(e, "URLPlay", std::to_string(urlId)))
        return ZM_ERR_INVALID_STATE;
    // The state becomes playing only when Ack delivers a successful ZM_CMD_ACK_URLPLAY.
    return UrlOf(e, urlId) ? 0 : ZM_ERR_INVALID_PARAM;
}

ZM_ERR StandInEngine::GetURLState(ZRVMME_Engine* engine, uint16_t urlId, ZRVMME_URLState* out)
{
    // Pure queries such as this one are not recorded, so polling does not add lines to the call
    // log.
    Url* u = UrlOf(E(engine), urlId);
    if (!u)
        return ZM_ERR_INVALID_PARAM;
    *out = u->state;
    return 0;
}

ZM_ERR StandInEngine::GetURLInfo(ZRVMME_Engine* engine, ZRVMME_URLInfo* info)
{
    Engine* e = E(engine);
    if (Refused(e, "GetURLInfo", std::to_string(info->urlId)))
        return ZM_ERR_INVALID_STATE;
    // Lets a test choose the exact error code, where refuse can only give ZM_ERR_INVALID_STATE.
    if (infoResult)
        return infoResult;
    if (!UrlOf(e, info->urlId))
        return ZM_ERR_INVALID_PARAM;
    // This is the full number of tracks, while the loop fills at most ZRVMME_MAX_TRACKS entries,
    // so a reader has to bound its own loop.
    info->trackCount = (uint16_t)tracks.size();
    for (size_t i = 0; i < tracks.size() && i < ZRVMME_MAX_TRACKS; ++i) {
        ZRVMME_TrackInfo* t = (ZRVMME_TrackInfo*)calloc(1, sizeof *t);
        t->trackId = tracks[i].id;
        t->mediaType = tracks[i].mediaType;
        t->codec = tracks[i].codec;
        t->width = tracks[i].width;
        info->tracks[i] = t;
    }
    // The serial depends on the slot: slot 0 reports "02A5C3000010" and slot 3 "02A5C3000013".
    // Rig::Mac(0) ends in 01, so a camera in slot 0 with key 0 reports a serial different from its
    // configured MAC.
    info->serial = strdup(("02A5C30000" + std::to_string(10 + e->index)).c_str());
    info->name = strdup("Cam");
    return 0;
}

// Walks the whole array, not just trackCount entries. GetURLInfo leaves unfilled entries as they
// were, so the caller must zero the structure beforehand. Clearing the pointers makes a second
// call harmless.
void StandInEngine::FreeURLInfo(ZRVMME_URLInfo* info)
{
    for (ZRVMME_TrackInfo*& t : info->tracks) {
        free(t);
        t = nullptr;
    }
    free(info->serial);
    free(info->name);
    info->serial = info->name = nullptr;
    info->trackCount = 0;
}

ZM_ERR StandInEngine::SetStreamConfig(ZRVMME_Engine* engine, uint16_t urlId, uint16_t trackId,
                                      const TrackOutputConfig* config)
{
    Engine* e = E(engine);
    const RenderTarget* rt = reinterpret_cast<const RenderTarget*>(config->renderTarget);
    // Track 1 with a render target whose userValue is 5 and hidden set to 2 is recorded as "1
    // render 5 hidden 2". The hidden part is left out when it is zero.
    std::string args = std::to_string(trackId) + (rt ? " render " + std::to_string(rt->userValue) : " norender") +
        (config->hidden ? " hidden " + std::to_string(config->hidden) : "");
    if (Refused(e, "SetStreamConfig", args))
        return ZM_ERR_INVALID_STATE;
    Url* u = UrlOf(e, urlId);
    if (!u)
        return ZM_ERR_INVALID_PARAM;
    // Kept per track, replacing any earlier config; Frame later takes its callback from here.
    u->configs[trackId] = *config;
    // The hidden value belongs to the whole URL, so a config without a render target must not
    // overwrite the one set with the picture.
    if (config->renderTarget)
        u->hidden = (uint32_t)config->hidden;
    return 0;
}

ZM_ERR StandInEngine::SetTrackHidden(ZRVMME_Engine* engine, uint16_t urlId, uint32_t hidden)
{
    Engine* e = E(engine);
    if (Refused(e, "SetTrackHidden", std::to_string(hidden)))
        return ZM_ERR_INVALID_STATE;
    Url* u = UrlOf(e, urlId);
    if (!u)
        return ZM_ERR_INVALID_PARAM;
    u->hidden = hidden;
    return 0;
}

ZM_ERR StandInEngine::GetTrackHidden(ZRVMME_Engine* engine, uint16_t urlId, uint32_t* out)
{
    Url* u = UrlOf(E(engine), urlId);
    if (!u)
        return ZM_ERR_INVALID_PARAM;
    *out = u->hidden;
    return 0;
}

ZM_ERR StandInEngine::URLRecordStart(ZRVMME_Engine* engine, uint16_t urlId, const char* path, uint32_t pathBytes,
                                     uint32_t maxBytes, uint32_t maxSeconds)
{
    Engine* e = E(engine);
    if (Refused(e, "URLRecordStart",
                std::string(path) + " " + std::to_string(maxBytes) + " " + std::to_string(maxSeconds)))
        return ZM_ERR_INVALID_STATE;
    Url* u = UrlOf(e, urlId);
    if (!u || pathBytes != strlen(path) + 1)
        return ZM_ERR_INVALID_PARAM;
    // Accepting the call does not start recording: IsRecording stays false until Ack delivers a
    // successful ZM_CMD_ACK_URLRECORDSTART. The size and time limits are only recorded.
    u->path = path;
    return 0;
}

ZM_ERR StandInEngine::URLRecordStop(ZRVMME_Engine* engine, uint16_t urlId)
{
    Engine* e = E(engine);
    if (Refused(e, "URLRecordStop", ""))
        return ZM_ERR_INVALID_STATE;
    // IsRecording stays true until the test sends ZM_CMD_ACK_URLRECORDEND.
    return UrlOf(e, urlId) ? 0 : ZM_ERR_INVALID_PARAM;
}

bool StandInEngine::IsRecording(ZRVMME_Engine* engine, uint16_t urlId)
{
    Url* u = UrlOf(E(engine), urlId);
    return u && u->recording;
}

ZM_ERR StandInEngine::GetRecordInfo(ZRVMME_Engine* engine, uint16_t urlId, uint64_t* first, uint64_t* last)
{
    Url* u = UrlOf(E(engine), urlId);
    // A last time of 0 means there is nothing to report; both outputs are then left untouched.
    if (!u || u->last == 0)
        return ZM_ERR_INVALID_STATE;
    *first = u->first;
    *last = u->last;
    return 0;
}

ZM_ERR StandInEngine::SetPreRecordTime(ZRVMME_Engine* engine, uint16_t urlId, uint32_t seconds)
{
    Engine* e = E(engine);
    if (Refused(e, "SetPreRecordTime", std::to_string(seconds)))
        return ZM_ERR_INVALID_STATE;
    return UrlOf(e, urlId) ? 0 : ZM_ERR_INVALID_PARAM;
}

ZM_ERR StandInEngine::IPCamSearchStart(ZRVMME_Engine* engine)
{
    Engine* e = E(engine);
    if (Refused(e, "IPCamSearchStart", ""))
        return ZM_ERR_INVALID_STATE;
    // A second start fails until IPCamSearchFree has run; stopping alone is not enough.
    if (e->searcher)
        return ZM_ERR_INVALID_STATE;
    e->searcher = true;
    e->cursor = 0;
    return 0;
}

ZM_ERR StandInEngine::IPCamSearchStop(ZRVMME_Engine* engine)
{
    // Stop is recorded but cannot be made to fail, and the results stay readable until
    // IPCamSearchFree.
    Refused(E(engine), "IPCamSearchStop", "");
    return 0;
}

ZM_ERR StandInEngine::IPCamSearchFree(ZRVMME_Engine* engine)
{
    Engine* e = E(engine);
    Refused(e, "IPCamSearchFree", "");
    e->searcher = false;
    return 0;
}

ZM_ERR StandInEngine::IPCamSearchGetFirst(ZRVMME_Engine* engine, IPCamSearchResult* out)
{
    Engine* e = E(engine);
    if (!e->searcher)
        return ZM_ERR_INVALID_STATE;
    e->cursor = 0;
    return IPCamSearchGetNext(engine, out);
}

ZM_ERR StandInEngine::IPCamSearchGetNext(ZRVMME_Engine* engine, IPCamSearchResult* out)
{
    Engine* e = E(engine);
    if (!e->searcher)
        return ZM_ERR_INVALID_STATE;
    // The engine keeps at most 255 results; the window must stop there too.
    if (e->cursor >= results.size())
        return ZM_ERR_NO_MORE_ITEMS;
    *out = results[e->cursor++];
    return 0;
}

// ---- key client ------------------------------------------------------------

AuthHttpRequest* StandInKeyClient::Start(const char* url, const uint8_t userId[16], const uint8_t password[16],
                                         AuthHttpCallback callback, void* user)
{
    // A refused start adds no entry to requests, so it has no effect on Open.
    if (refuseStart)
        return nullptr;
    Request r;
    r.url = url;
    // The field is 16 bytes and has no terminator when full, so the length is capped: "admin"
    // gives 5 characters, a full field gives 16.
    r.user.assign((const char*)userId, strnlen((const char*)userId, 16));
    r.password.assign((const char*)password, strnlen((const char*)password, 16));
    r.callback = callback;
    r.user_data = user;
    requests.push_back(r);
    if (replyInsideStart) {
        // Cleared before replying, so a further Start made from inside the callback waits for its
        // own Reply.
        replyInsideStart = false;
        Reply(requests.size() - 1, insideStatus, insideBody.c_str());
    }
    return reinterpret_cast<AuthHttpRequest*>(requests.size());
}

void StandInKeyClient::Reply(size_t i, int status, const char* body)
{
    Request& r = requests.at(i);
    // Set before the callback runs, so a Close made from inside it does not answer the request a
    // second time.
    r.replied = true;
    r.callback(reinterpret_cast<AuthHttpRequest*>(i + 1), r.user_data, status, status == 0 ? body : nullptr);
}

void StandInKeyClient::Close(AuthHttpRequest* request)
{
    // Handles count from 1 so that the first request is not a null pointer; request 0 has handle
    // 1.
    size_t i = reinterpret_cast<size_t>(request) - 1;
    Request& r = requests.at(i);
    if (r.closed)
        abort();  // a request is released once
    r.closed = true;
    // A request still under way ends with its callback, as the client does.
    if (!r.replied)
        Reply(i, AUTH_HTTP_NO_CONNECTION, nullptr);
}

// Counts requests not yet closed, including those already answered, so a test can check that the
// core released them all.
int StandInKeyClient::Open() const
{
    int n = 0;
    for (const Request& r : requests)
        n += !r.closed;
    return n;
}

// ---- frame -----------------------------------------------------------------

std::vector<std::string> StandInFrame::Take()
{
    std::vector<std::string> out;
    out.swap(log);
    return out;
}

std::vector<std::string> StandInFrame::Logs() const
{
    std::vector<std::string> out;
    for (const std::string& l : log)
        if (l.compare(0, 4, "Log ") == 0)
            out.push_back(l);
    return out;
}

void StandInFrame::OnCameraConnected(const LiveSlot& s, int result)
{
    // Keeps the slot as it was at the latest event for this key, for checks that go beyond the
    // text line.
    lastSlot[s.key] = s;
    log.push_back("Connected " + std::to_string(s.key) + " " + std::to_string(result) + " " + s.statusText);
}

void StandInFrame::OnCameraRecordStarted(const LiveSlot& s, int result)
{
    lastSlot[s.key] = s;
    log.push_back("RecordStarted " + std::to_string(s.key) + " " + std::to_string(result) + " type " +
                  std::to_string(s.recordType));
}

void StandInFrame::OnCameraRecordStopped(const LiveSlot& s, time_t end)
{
    lastSlot[s.key] = s;
    log.push_back("RecordStopped " + std::to_string(s.key) + " " + s.recordPath + " " +
                  std::to_string((long long)s.recordStartTime) + " " + std::to_string((long long)end) + " type " +
                  std::to_string(s.recordType));
}

void StandInFrame::OnCameraException(const LiveSlot& s, int result)
{
    lastSlot[s.key] = s;
    log.push_back("Exception " + std::to_string(s.key) + " " + std::to_string(result) + " " + s.statusText);
    // Runs after the line is logged, so anything the handler causes appears after the exception.
    if (onException)
        onException(s, result);
}

void StandInFrame::OnIPCamSearchResult(const IPCamSearchResult* list, int count)
{
    log.push_back("Search " + std::to_string(count));
    // Copied so that a test can look at the results after the core's list is gone.
    searchCopy.assign(list, list + count);
}

int StandInFrame::RecordEnd(int key, int reason)
{
    log.push_back("RecordEnd " + std::to_string(key) + " " + std::to_string(reason));
    // Without a hook the answer is 0.
    return recordEnd ? recordEnd(key, reason) : 0;
}

void StandInFrame::UpdateCameraItem(int key) { log.push_back("Item " + std::to_string(key)); }
void StandInFrame::RemoveCameraItem(int key) { log.push_back("RemoveItem " + std::to_string(key)); }
void StandInFrame::UpdateItemByMac(const std::string& mac) { log.push_back("ItemByMac " + mac); }
void StandInFrame::WriteLog(int type, int key, int value)
{
    log.push_back("Log " + std::to_string(type) + " " + std::to_string(key) + " " + std::to_string(value));
}
std::string StandInFrame::GetLangString(const char*, const char*, const char* def) { return def; }

// ---- display ---------------------------------------------------------------

std::vector<std::string> StandInDisplay::Take()
{
    std::vector<std::string> out;
    out.swap(log);
    return out;
}
void StandInDisplay::SetDisplayMode(int m)
{
    mode = m;
    log.push_back("Mode " + std::to_string(m));
}
void StandInDisplay::SetLayoutCode(int code) { log.push_back("Layout " + std::to_string(code)); }
void StandInDisplay::InvalidatePane(int index) { log.push_back("Invalidate " + std::to_string(index)); }
void StandInDisplay::DrawCameraStateIcon(int key, int icon)
{
    log.push_back("Icon " + std::to_string(key) + " " + std::to_string(icon));
}

// ---- platform --------------------------------------------------------------

int QueuePlatform::Pump(LiveStreamCore& core)
{
    int n = 0;
    while (!queue.empty()) {
        // Copied and removed before dispatch, because the handler may post more messages. Those
        // are handled in the same run, and the returned count includes them.
        Msg m = queue.front();
        queue.pop_front();
        core.Dispatch(m.msg, m.wParam, m.lParam);
        ++n;
    }
    return n;
}

// ---- rig ---------------------------------------------------------------------

Rig::Rig() : core(&config, {&engine, &keys, &frame, &display, &platform})
{
    core.Create();
    // Drops the calls made while the core was being created, so a test starts with an empty log.
    engine.Take();
}

Rig::~Rig() { core.Destroy(); }

std::string Rig::Ip(int key) { return "127.0.0." + std::to_string(key + 2); }

std::string Rig::Mac(int key)
{
    char mac[13];
    // Twelve digits plus the terminator fill the buffer: key 0 ends in 01 and key 15 in 10. Keys
    // must stay below 255, since key 255 would be cut to the same text as key 15.
    snprintf(mac, sizeof mac, "02A5C30000%02X", key + 1);
    return mac;
}

std::string Rig::KeyText(char fill)
{
    // Dashes at these positions give groups of 8, 4, 4, 4 and 12 characters.
    std::string k(36, fill);
    k[8] = k[13] = k[18] = k[23] = '-';
    return k;
}

CameraRecord* Rig::AddCamera(int key)
{
    // Adds cameras one by one until the wanted key exists, so asking for key 3 may also create
    // those before it. The address and MAC come from the camera count, and match the key as long
    // as the configuration numbers cameras in order from 0.
    while (!config.FindCameraByKey(key)) {
        int next = config.GetCameraCount();
        CameraRecord c;
        c.IP = Ip(next);
        c.MAC = Mac(next);
        c.ID = "admin";
        c.PWD = "1234";
        c.Name = "Cam-" + std::to_string(next + 1);
        if (config.AddConnectedCamera(c) < 0)
            return nullptr;
    }
    return config.FindCameraByKey(key);
}

int Rig::Connect(int key)
{
    CameraRecord* c = AddCamera(key);
    return core.ConnectCamera(key, c->IP.c_str(), (uint16_t)c->Port, c->ID, c->PWD, (uint16_t)c->HTTPPort);
}

int Rig::SlotOf(int key) const
{
    for (int i = 0; i < kLiveSlots; ++i)
        if (core.Slot(i).key == key && core.Slot(i).state != kLiveClosing)
            return i;
    return -1;
}

// Takes a camera through the whole successful connection and returns its slot, or -1 if it got
// none. Set engine.tracks beforehand, since one config acknowledgement is sent for each entry.
// Pump follows every answer so that the core has handled its queued messages before the next one
// arrives.
int Rig::ConnectPlaying(int key)
{
    Connect(key);
    int slot = SlotOf(key);
    if (slot < 0)
        return -1;
    // Answers the newest request, which is the one Connect has just caused.
    keys.Reply(keys.requests.size() - 1, 0, KeyText().c_str());
    Pump();
    engine.Ack(slot, ZM_CMD_ACK_URLOPEN);
    Pump();
    for (size_t i = 0; i < engine.tracks.size(); ++i) {
        engine.Ack(slot, ZM_CMD_ACK_SETSTREAMCONFIG, 0, engine.tracks[i].id);
        Pump();
    }
    engine.Ack(slot, ZM_CMD_ACK_URLPLAY);
    Pump();
    return slot;
}

}  // namespace live_test

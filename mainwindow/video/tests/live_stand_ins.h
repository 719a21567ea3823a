// Stand-ins for the seams of the live slots: an engine table that logs every
// call, refuses the calls a test names and acknowledges only when told; a
// key client whose replies the test sends (also from inside Start); a main
// frame that logs its events; a display; and a platform whose posted
// messages wait in a queue until the test pumps them, with a clock the test
// moves. Everything runs on the test's one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mainwindow/video/live_stream_core.h"

namespace live_test {

struct Track {
    uint16_t id;
    uint32_t mediaType;
    CodecType codec;
    uint16_t width;
};

class StandInEngine : public LiveEngine {
public:
    struct Url {
        uint16_t id = 0;
        ZRVMME_URLState state = ZRVMME_URL_CLOSED;
        bool recording = false;
        uint32_t hidden = 0;
        uint64_t first = 0, last = 0;
        std::string path;
        std::map<uint16_t, TrackOutputConfig> configs;
    };
    struct Engine {
        int index;  // -1 the search engine, else the slot
        void* user = nullptr;
        ZRVMME_CmdCallback callback = nullptr;
        uint16_t idCounter = 0;
        bool hasUrl = false;
        Url url;
        bool searcher = false;
        size_t cursor = 0;
    };

    // Calls in order: "<slot> Name args" (slot S for the search engine).
    std::vector<std::string> calls;
    std::set<std::string> refuse;  // call names answered ZM_ERR_INVALID_STATE
    std::vector<Track> tracks = {{1, ZM_MEDIA_VIDEO, ZM_CODEC_H264, 640}};
    bool ackInsideOpen = false;  // the open is acknowledged before URLOpen returns
    ZM_ERR openAckResult = 0;
    ZM_ERR infoResult = 0;
    std::vector<IPCamSearchResult> results;

    std::vector<std::string> Take();
    bool Called(const std::string& prefix) const;
    Engine& Of(int slot);
    // Raises an acknowledgement of the slot's URL, moving its state as the
    // engine would (close: the URL is gone).
    void Ack(int slot, uint32_t type, ZM_ERR result = 0, uint16_t track = 0);
    void AckWithId(int slot, uint32_t type, uint16_t urlId, ZM_ERR result = 0);
    void SearchAck(ZM_ERR result = 0);
    // A video frame with the camera's motion marker.
    void Frame(int slot, uint32_t marker);
    int Created() const { return (int)engines_.size(); }

    ZM_ERR Create(ZRVMME_Engine** out, void* user, ZRVMME_CmdCallback callback) override;
    void Destroy(ZRVMME_Engine* engine) override;
    ZM_ERR URLOpen(ZRVMME_Engine* engine, const char* url, uint32_t urlBytes, uint16_t* outUrlId,
                   const char* userAgent) override;
    ZM_ERR URLClose(ZRVMME_Engine* engine, uint16_t urlId) override;
    ZM_ERR URLPlay(ZRVMME_Engine* engine, uint16_t urlId) override;
    ZM_ERR GetURLState(ZRVMME_Engine* engine, uint16_t urlId, ZRVMME_URLState* out) override;
    ZM_ERR GetURLInfo(ZRVMME_Engine* engine, ZRVMME_URLInfo* info) override;
    void FreeURLInfo(ZRVMME_URLInfo* info) override;
    ZM_ERR SetStreamConfig(ZRVMME_Engine* engine, uint16_t urlId, uint16_t trackId,
                           const TrackOutputConfig* config) override;
    ZM_ERR SetTrackHidden(ZRVMME_Engine* engine, uint16_t urlId, uint32_t hidden) override;
    ZM_ERR GetTrackHidden(ZRVMME_Engine* engine, uint16_t urlId, uint32_t* out) override;
    ZM_ERR URLRecordStart(ZRVMME_Engine* engine, uint16_t urlId, const char* path, uint32_t pathBytes,
                          uint32_t maxBytes, uint32_t maxSeconds) override;
    ZM_ERR URLRecordStop(ZRVMME_Engine* engine, uint16_t urlId) override;
    bool IsRecording(ZRVMME_Engine* engine, uint16_t urlId) override;
    ZM_ERR GetRecordInfo(ZRVMME_Engine* engine, uint16_t urlId, uint64_t* first, uint64_t* last) override;
    ZM_ERR SetPreRecordTime(ZRVMME_Engine* engine, uint16_t urlId, uint32_t seconds) override;
    ZM_ERR IPCamSearchStart(ZRVMME_Engine* engine) override;
    ZM_ERR IPCamSearchStop(ZRVMME_Engine* engine) override;
    ZM_ERR IPCamSearchFree(ZRVMME_Engine* engine) override;
    ZM_ERR IPCamSearchGetFirst(ZRVMME_Engine* engine, IPCamSearchResult* out) override;
    ZM_ERR IPCamSearchGetNext(ZRVMME_Engine* engine, IPCamSearchResult* out) override;

    ~StandInEngine() override;

private:
    Engine* E(ZRVMME_Engine* e) { return reinterpret_cast<Engine*>(e); }
    std::string Name(const Engine* e) const;
    bool Refused(Engine* e, const std::string& call, const std::string& args);
    Url* UrlOf(Engine* e, uint16_t id);
    std::vector<Engine*> engines_;
    std::vector<Engine*> destroyed_;
};

class StandInKeyClient : public LiveKeyClient {
public:
    struct Request {
        std::string url;
        std::string user, password;
        AuthHttpCallback callback;
        void* user_data;
        bool closed = false;
        bool replied = false;
    };
    std::vector<Request> requests;
    bool refuseStart = false;
    // Set: the next Start replies before it returns.
    bool replyInsideStart = false;
    int insideStatus = 0;
    std::string insideBody;

    void Reply(size_t i, int status, const char* body);
    AuthHttpRequest* Start(const char* url, const uint8_t userId[16], const uint8_t password[16],
                           AuthHttpCallback callback, void* user) override;
    void Close(AuthHttpRequest* request) override;
    int Open() const;  // requests started and not closed
};

class StandInFrame : public LiveStreamEvents {
public:
    std::vector<std::string> log;      // "Connected 3 0 <status text>", "Log 7 3 0", ...
    std::map<int, LiveSlot> lastSlot;  // by key, the slot as the last event showed it
    std::function<void(const LiveSlot&, int)> onException;
    std::function<int(int, int)> recordEnd;
    std::vector<IPCamSearchResult> searchCopy;
    std::vector<std::string> Take();
    std::vector<std::string> Logs() const;  // the WriteLog lines only

    void OnCameraConnected(const LiveSlot& slot, int result) override;
    void OnCameraRecordStarted(const LiveSlot& slot, int result) override;
    void OnCameraRecordStopped(const LiveSlot& slot, time_t endTime) override;
    void OnCameraException(const LiveSlot& slot, int result) override;
    void OnIPCamSearchResult(const IPCamSearchResult* list, int count) override;
    int RecordEnd(int key, int reason) override;
    void UpdateCameraItem(int key) override;
    void RemoveCameraItem(int key) override;
    void UpdateItemByMac(const std::string& mac) override;
    void WriteLog(int type, int key, int value) override;
    std::string GetLangString(const char* section, const char* key, const char* def) override;
};

class StandInDisplay : public LiveDisplay {
public:
    int mode = 1;
    std::vector<std::string> log;
    std::vector<std::string> Take();
    int DisplayMode() override { return mode; }
    void SetDisplayMode(int m) override;
    void SetLayoutCode(int code) override;
    void InvalidatePane(int index) override;
    void DrawCameraStateIcon(int key, int icon) override;
    ZRVMME_DisplayCallback LiveFrameCallback() override { return &StandInDisplay::OnFrame; }
    uintptr_t LiveFrameParameter() override { return (uintptr_t)this; }
    static void OnFrame(uintptr_t, uint16_t, uint16_t, const I420Picture*, uintptr_t, uint32_t) {}
};

// Posted messages wait until Pump; the clock moves only when told.
class QueuePlatform : public LivePlatform {
public:
    struct Msg {
        uint32_t msg;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::deque<Msg> queue;
    uint64_t tickMs = 1000000;
    time_t now = 1262304000;  // 2010-01-01 00:00:00
    std::vector<std::string> debug;
    std::vector<uint32_t> sleeps;

    // Runs every queued message (and the ones they post) through core.
    int Pump(LiveStreamCore& core);
    void Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) override { queue.push_back({msg, wParam, lParam}); }
    uint64_t TickMs() override { return tickMs; }
    time_t Now() override { return now; }
    void Sleep(uint32_t ms) override { sleeps.push_back(ms); }
    void Debug(const char* text) override { debug.push_back(text); }
};

// One core over the stand-ins, with a configuration of cameras.
struct Rig {
    ViewerConfig config;
    StandInEngine engine;
    StandInKeyClient keys;
    StandInFrame frame;
    StandInDisplay display;
    QueuePlatform platform;
    LiveStreamCore core;

    Rig();
    ~Rig();
    // A configured camera of key key at 127.0.0.(key+2), MAC 02A5C30000<key>.
    CameraRecord* AddCamera(int key);
    static std::string Ip(int key);
    static std::string Mac(int key);
    static std::string KeyText(char fill = 'K');  // a valid 36-character camera key
    int Pump() { return platform.Pump(core); }
    int Connect(int key);
    // Connects the camera of key through to a playing stream in the slot it
    // gets; returns that slot.
    int ConnectPlaying(int key);
    int SlotOf(int key) const;
};

}  // namespace live_test

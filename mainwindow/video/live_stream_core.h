// The slot machine of the live stream window: 16 live slots, each with its
// own media engine, that take a configured camera from its key request over
// HTTP to a playing stream and keep it there; the recordings the recording
// manager starts and stops on them; the motion alarms that arrive with every
// live video frame; and the SSDP camera search on a 17th engine.
//
// LiveStreamWnd is this core on a window: it gives the display and the
// poster (PostMessage to itself) and routes its messages to Dispatch.
//
// Every message is resolved by slot: an engine's acknowledgement carries
// the slot of its engine and its URL id, a key reply the slot and the
// ticket of its request, and a message whose URL id or ticket is no longer
// the slot's is dropped. Two slots may hold one camera key for a while (a
// camera back at a new address while its old stream closes); the key
// operations then mean the slot that is not closing.
//
// Every waiting phase has a time-out (kLiveKeyWaitMs ...): the watchdog,
// run from the main frame's reconnect tick, ends a key request or closes a
// stream that waited longer, so no camera blocks its slot for the run.
//
// Threads: everything runs on the user-interface thread except the three
// callbacks (CmdCallback on engine worker and search threads, OnStreamEvent
// on stream receive threads, OnKeyReply on key-request threads), which only
// find their slot from their user record and post.
#pragma once

#include <stdint.h>

#include <atomic>
#include <ctime>
#include <string>

#include "live_seams.h"
#include "live_slot.h"
#include "viewer_services/config/viewer_config.h"
#include "viewer_services/recording/record_manager.h"

// Time-outs of the waiting phases.
constexpr uint32_t kLiveKeyWaitMs = 10000;
constexpr uint32_t kLiveOpenWaitMs = 20000;
constexpr uint32_t kLiveConfigWaitMs = 10000;
constexpr uint32_t kLivePlayWaitMs = 10000;
constexpr int kLiveSearchMax = 255;

// The recording manager starts and stops recordings through the
// RecordingLiveWindow side of the slots.
class LiveStreamCore : public RecordingLiveWindow {
public:
    struct Seams {
        LiveEngine* engine;
        LiveKeyClient* keys;
        LiveStreamEvents* events;
        LiveDisplay* display;
        LivePlatform* platform;
    };
    LiveStreamCore(ViewerConfig* config, const Seams& seams);
    ~LiveStreamCore() override;
    LiveStreamCore(const LiveStreamCore&) = delete;
    LiveStreamCore& operator=(const LiveStreamCore&) = delete;

    // Creates the search engine and the 16 slot engines, sets the motion
    // latches idle and starts a camera search. false when no engine could be
    // made at all.
    bool Create();
    // Closes every open URL, releases every key request, destroys the engines
    // (each waits for its worker) and frees the search results.
    void Destroy();

    // Runs one posted message; false for a message that is not the core's.
    bool Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    // ---- cameras ----
    // 0 key request started (also when no slot was free or it could not be
    // started), 1 the address was open under another key and the slots were
    // re-keyed, 3 already open under this key.
    int ConnectCamera(int key, const char* ip, uint16_t streamPort, const std::string& userId,
                      const std::string& password, uint16_t webPort);
    // 0 open requested, 2 no slot for the key and none free, an unusable key,
    // or the engine refused.
    int OpenCamera(int key, const char* ip, uint16_t streamPort, const char* authKey);
    // 0 close posted or nothing open, 1 key outside 0..15, 2 no slot or no
    // URL state, 3 the close is pending (closing or opening), 6 the engine
    // refused.
    int CloseCamera(int key, int reason);
    // 0 done, 1 a key outside 0..15, 2 no slot holds a.
    int ReKeySlot(int a, int b);
    void SetLayout(int code);
    void OnModeChanged(int mode);
    const LiveSlot* FindSlot(int key) const;
    const LiveSlot& Slot(int index) const { return slots_[index]; }
    // 0 shown, 2 hidden; 2 also when the stream is not playing.
    int SetVideoShown(int key, bool show);
    // 1 while opening, else the URL state (non-zero open), 0 none.
    int IsOpen(int key);
    // The main frame's reconnect tick: ends the waits that took too long.
    void Watchdog();

    // ---- recording ----
    int GetRecordAction(int key, uint8_t wanted);
    bool IsRecording(int key) override;
    uint64_t GetRecordFileSize(int key) override;
    int SetPreRecordTime(int key, int seconds);
    bool GetPreRecordTime(int key, int* seconds) const;
    // 1 start posted, 0 busy, refused, or a path of 260 characters or more.
    int StartRecording(int key, const std::string& path, uint8_t type, uint32_t maxBytes, uint32_t maxSeconds) override;
    // 1 stop posted, 0 busy or not recording.
    int StopRecording(int key, int reason) override;

    // ---- motion ----
    // The 1500 ms tick of the window's timer 0: "No Motion" for the motion
    // periods that ended since the last tick.
    void OnMotionTick();
    int MotionLatch(int key) const { return key >= 0 && key <= kLiveCameraKeyMax ? latches_[key] : -1; }

    // ---- camera search ----
    int StartIPCamSearch();
    void StopIPCamSearch();

    int startupSweepIndex = 0;  // the main frame's start-up sweep position

private:
    struct EngineUser {
        LiveStreamCore* core;
        int slot;  // kLiveSlots for the search engine
    };

    static void CmdCallback(ZRVMME_Engine* engine, void* user, uint32_t ackCode, uint32_t ackId, uint32_t p1,
                            uint32_t p2);
    static void OnStreamEvent(ZRVMME_Engine* engine, void* user, uint32_t urlId, uint32_t mediaType, uint32_t timeLow,
                              uint32_t timeHigh, uint32_t marker);
    static void OnKeyReply(AuthHttpRequest* request, void* user, AuthHttpStatus status, const char* text);

    int Index(const LiveSlot& s) const { return (int)(&s - slots_); }
    LiveSlot* SlotOfKey(int key);
    LiveSlot* SlotOfAck(uintptr_t wParam);
    LiveSlot* FreeSlot();
    void SetStatus(LiveSlot& s, const std::string& text);
    void SetWait(LiveSlot& s, int wait);
    void Debug(const char* format, ...);

    AuthHttpRequest* RequestAuthKey(LiveSlot& s, const char* ip, uint16_t webPort, const std::string& userId,
                                    const std::string& password);
    // The key request's status text; releases the request first.
    std::string CloseKeyRequest(LiveSlot& s, int status);
    int OpenSlot(LiveSlot& s, const char* ip, uint16_t streamPort, const char* authKey);
    int CloseSlot(LiveSlot& s, int reason);
    // Closes the slot's URL from a handler and then runs tell (which tells
    // the frame); when the engine refused the close, the slot is freed after.
    template <class Tell> void CloseAndTell(LiveSlot& s, Tell tell);
    // The stream of a connected camera cannot go on: closed, the frame told.
    void FailStream(LiveSlot& s, const std::string& status, int result);
    void RememberClose(LiveSlot& s, int reason);
    // Carries out a removal asked for with reason 6 or 7 once the camera has
    // no stream any more.
    void FinishRemoval(const LiveSlot& s);
    void FreeSlotNow(LiveSlot& s);
    void ConfigureTrack(LiveSlot& s);
    // The slot's camera is not to be drawn: in no layout slot, or playback shown.
    bool HiddenOnPlay(const LiveSlot& s);

    void OnAuthReply(int slot, uint16_t ticket, int status);
    void OnZMAckURLOpen(LiveSlot& s, int result);
    void OnZMAckURLClose(LiveSlot& s, int result);
    void OnZMAckSetStreamConfig(LiveSlot& s, int result);
    void OnZMAckURLPlay(LiveSlot& s, int result);
    void OnZMAckNotifySetup(LiveSlot& s, int result);
    void OnZMAckException(LiveSlot& s, int result);
    void OnZMAckURLRecordStart(LiveSlot& s, int result);
    // secondsWord: the file's length in whole seconds plus one, 0 unknown.
    void OnZMAckURLRecordEnd(LiveSlot& s, int result, uint32_t secondsWord);
    void OnAlarm(LiveSlot& s, int flag);
    void OnZMAckIPCamSearch(uint32_t ackCode, uint32_t generation);
    void FreeSearchResults();

    ViewerConfig* config_;
    Seams seams_;
    LiveSlot slots_[kLiveSlots];
    EngineUser users_[kLiveSlots + 1];
    ZRVMME_Engine* searchEngine_ = nullptr;
    int latches_[kLiveCameraKeyMax + 1];
    uint16_t nextTicket_ = 0;
    IPCamSearchResult* searchResults_ = nullptr;
    int searchCount_ = 0;
    bool searchRunning_ = false;
    std::atomic<uint32_t> searchGeneration_{0};
};

// The real seams of the live slots: the media engine's ZRVMME_ interface and
// the camera key client over HTTP. The window gives the display and the
// poster itself.
//
// Threads: as the calls they forward to.
#pragma once

#include "live_seams.h"

// Two thin adapters let the slot core reach the real media engine and the real HTTP key request
// through abstract interfaces, so a test can put others in their place. The engine adapter keeps
// no handle: Create gives one to the caller, who passes it to each later call and finally to
// Destroy, so one adapter serves all engines of a window. The key adapter has no state either, and
// a request got from Start goes back through Close.
class ZrvmmeLiveEngine : public LiveEngine {
public:
    // plugins goes to ZRVMME_Create: null in the program, stand-in pipelines
    // in a test.
    explicit ZrvmmeLiveEngine(const void* plugins = nullptr) : plugins_(plugins) {}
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

private:
    // Borrowed: the pointer is kept as given, handed to every Create and not freed here, so what
    // it points to must still exist whenever an engine is created.
    const void* plugins_;
};

class AuthHttpKeyClient : public LiveKeyClient {
public:
    // The [16] in these parameters is not checked, because C++ passes them as plain pointers; the
    // caller must supply buffers of 16 bytes. The callback runs on a key-request thread, so user
    // must stay valid until the request is closed.
    AuthHttpRequest* Start(const char* url, const uint8_t userId[16], const uint8_t password[16],
                           AuthHttpCallback callback, void* user) override
    {
        return AuthHttpGetStart(url, userId, password, callback, user);
    }
    void Close(AuthHttpRequest* request) override { AuthHttpGetClose(request); }
};

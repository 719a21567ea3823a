/*
 * Each method hands its arguments unchanged to the media engine's C function of the same name and
 * returns that function's result. Nothing is cached, checked or locked here, so the threading and
 * ownership rules are the engine's own. Two calls add something: Create supplies the stored
 * plugins_ pointer and URLOpen a fixed second argument.
 */
#include "live_system_seams.h"

ZM_ERR ZrvmmeLiveEngine::Create(ZRVMME_Engine** out, void* user, ZRVMME_CmdCallback callback)
{
    // The callback later gets user back as its only link to the slot, so user must outlive the
    // engine.
    return ZRVMME_Create(out, user, callback, plugins_);
}
// Waits for the engine's worker to end, so calling it from the command callback on that worker
// would make the thread wait for itself.
void ZrvmmeLiveEngine::Destroy(ZRVMME_Engine* e) { ZRVMME_Destroy(e); }
ZM_ERR ZrvmmeLiveEngine::URLOpen(ZRVMME_Engine* e, const char* url, uint32_t urlBytes, uint16_t* outUrlId,
                                 const char* userAgent)
{
    // The id written to outUrlId is what the later per-URL calls take, so the caller must keep it
    // until the URL is closed.
    return ZRVMME_URLOpen(e, 1, url, urlBytes, outUrlId, userAgent);
}
ZM_ERR ZrvmmeLiveEngine::URLClose(ZRVMME_Engine* e, uint16_t id) { return ZRVMME_URLClose(e, id); }
ZM_ERR ZrvmmeLiveEngine::URLPlay(ZRVMME_Engine* e, uint16_t id) { return ZRVMME_URLPlay(e, id); }
ZM_ERR ZrvmmeLiveEngine::GetURLState(ZRVMME_Engine* e, uint16_t id, ZRVMME_URLState* out)
{
    return ZRVMME_GetURLState(e, id, out);
}
ZM_ERR ZrvmmeLiveEngine::GetURLInfo(ZRVMME_Engine* e, ZRVMME_URLInfo* info) { return ZRVMME_GetURLInfo(e, info); }
// Takes no engine, unlike GetURLInfo, which fills the structure this releases.
void ZrvmmeLiveEngine::FreeURLInfo(ZRVMME_URLInfo* info) { ZRVMME_FreeURLInfo(info); }
ZM_ERR ZrvmmeLiveEngine::SetStreamConfig(ZRVMME_Engine* e, uint16_t id, uint16_t track, const TrackOutputConfig* config)
{
    return ZRVMME_SetStreamConfig(e, id, track, config);
}
ZM_ERR ZrvmmeLiveEngine::SetTrackHidden(ZRVMME_Engine* e, uint16_t id, uint32_t hidden)
{
    return ZRVMME_SetTrackHidden(e, id, hidden);
}
ZM_ERR ZrvmmeLiveEngine::GetTrackHidden(ZRVMME_Engine* e, uint16_t id, uint32_t* out)
{
    return ZRVMME_GetTrackHidden(e, id, out);
}
ZM_ERR ZrvmmeLiveEngine::URLRecordStart(ZRVMME_Engine* e, uint16_t id, const char* path, uint32_t pathBytes,
                                        uint32_t maxBytes, uint32_t maxSeconds)
{
    return ZRVMME_URLRecordStart(e, id, path, pathBytes, maxBytes, maxSeconds);
}
ZM_ERR ZrvmmeLiveEngine::URLRecordStop(ZRVMME_Engine* e, uint16_t id) { return ZRVMME_URLRecordStop(e, id); }
// Gives a plain bool and no ZM_ERR, so a caller cannot tell a failed query from a URL that is not
// recording.
bool ZrvmmeLiveEngine::IsRecording(ZRVMME_Engine* e, uint16_t id) { return ZRVMME_IsRecording(e, id); }
ZM_ERR ZrvmmeLiveEngine::GetRecordInfo(ZRVMME_Engine* e, uint16_t id, uint64_t* first, uint64_t* last)
{
    return ZRVMME_GetRecordInfo(e, id, first, last);
}
ZM_ERR ZrvmmeLiveEngine::SetPreRecordTime(ZRVMME_Engine* e, uint16_t id, uint32_t seconds)
{
    return ZRVMME_SetPreRecordTime(e, id, seconds);
}
ZM_ERR ZrvmmeLiveEngine::IPCamSearchStart(ZRVMME_Engine* e) { return ZRVMME_IPCamSearchStart(e); }
ZM_ERR ZrvmmeLiveEngine::IPCamSearchStop(ZRVMME_Engine* e) { return ZRVMME_IPCamSearchStop(e); }
ZM_ERR ZrvmmeLiveEngine::IPCamSearchFree(ZRVMME_Engine* e) { return ZRVMME_IPCamSearchFree(e); }
ZM_ERR ZrvmmeLiveEngine::IPCamSearchGetFirst(ZRVMME_Engine* e, IPCamSearchResult* out)
{
    return ZRVMME_IPCamSearchGetFirst(e, out);
}
ZM_ERR ZrvmmeLiveEngine::IPCamSearchGetNext(ZRVMME_Engine* e, IPCamSearchResult* out)
{
    return ZRVMME_IPCamSearchGetNext(e, out);
}

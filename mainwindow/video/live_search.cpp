// The SSDP camera search on the window's 17th engine. A search's end comes
// as WM_ACK_IPCAMSEARCH with the generation of the search that raised it;
// the end of a search that was stopped or replaced meanwhile is dropped.
// The results are read into one block, handed to the main frame for the
// call, and kept until the next search's results, a stop or the end.
#include <new>

#include "live_stream_core.h"

int LiveStreamCore::StartIPCamSearch()
{
    searchCount_ = 0;
    if (!searchEngine_)
        return 0;
    // A finished search keeps its searcher (and a start would be refused)
    // until it is freed.
    seams_.engine->IPCamSearchFree(searchEngine_);
    ++searchGeneration_;
    searchRunning_ = seams_.engine->IPCamSearchStart(searchEngine_) == 0;
    return searchRunning_ ? 1 : 0;
}

void LiveStreamCore::StopIPCamSearch()
{
    searchRunning_ = false;
    if (searchEngine_)
        seams_.engine->IPCamSearchStop(searchEngine_);
    FreeSearchResults();
}

void LiveStreamCore::FreeSearchResults()
{
    delete[] searchResults_;
    searchResults_ = nullptr;
    searchCount_ = 0;
}

void LiveStreamCore::OnZMAckIPCamSearch(uint32_t, uint32_t generation)
{
    if (!searchRunning_ || generation != searchGeneration_.load() || !searchEngine_)
        return;
    searchRunning_ = false;
    FreeSearchResults();
    IPCamSearchResult* list = new (std::nothrow) IPCamSearchResult[kLiveSearchMax]();
    if (!list)
        return;
    int count = 0;
    for (ZM_ERR r = seams_.engine->IPCamSearchGetFirst(searchEngine_, &list[0]); r == 0;
         r = seams_.engine->IPCamSearchGetNext(searchEngine_, &list[count])) {
        if (++count == kLiveSearchMax)
            break;
    }
    seams_.engine->IPCamSearchFree(searchEngine_);
    searchResults_ = list;
    searchCount_ = count;
    if (count > 0)
        seams_.events->OnIPCamSearchResult(list, count);
}

// Stand-ins for what the search panel asks of the program around it: the
// recording manager (both the playback controller's and the panel's view of
// it), the main frame, the display, the panel's window and the tree. Each
// records what it was asked. Shared by the panel's test and its benchmark.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ui/playback/search_panel_seams.h"
#include "viewer_services/playback/playback_seams.h"
#include "viewer_services/recording/record_store.h"

namespace search_panel_test {

// The recording manager.
class Recordings : public PlaybackRecordings, public SearchPanelRecordings {
public:
    // Borrowed pointers: whoever fills the list keeps the stores alive. A store's index here is
    // the store number that the other calls take and return.
    std::vector<RecordStore*> stores;
    // -1 means no day is up for deletion. IsDeletionTarget is then false and TryLockPlayDay
    // refuses for any real store number.
    int target = -1;
    uint32_t targetDay = 0;
    bool gateHeld = false;
    // Names the holder only while gateHeld is true: UnlockPlayDay clears the flag and leaves this
    // number as it was.
    int gateStore = -1;
    std::vector<std::string> log;
    struct Snapshot {
        std::string path, name;
        int width = 0, height = 0, layout = -1;
        size_t bytes = 0;
        time_t time = 0;
    };
    std::vector<Snapshot> snapshots;

    int StoreCount() override { return static_cast<int>(stores.size()); }
    RecordStore* GetStore(int i) override { return stores[static_cast<size_t>(i)]; }
    int FindStore(const std::string& key) override
    {
        for (size_t i = 0; i < stores.size(); ++i)
            if (key == stores[i]->info.key)
                return static_cast<int>(i);
        return -1;
    }
    bool IsDeletionTarget(int store, uint32_t day) override { return store == target && day == targetDay; }
    // The request is logged before it is judged, so a refused one shows in the log too. It is
    // refused while the gate is held, even by the same store, and for a store other than the
    // target.
    bool TryLockPlayDay(int store) override
    {
        log.push_back("trylock " + std::to_string(store));
        if (gateHeld || store != target)
            return false;
        gateHeld = true;
        gateStore = store;
        return true;
    }
    void UnlockPlayDay(int store) override
    {
        log.push_back("unlock " + std::to_string(store));
        // An unlock from a store that does not hold the gate is logged but leaves the gate held.
        if (gateHeld && gateStore == store)
            gateHeld = false;
    }
    // Keeps the size and the description of the picture but not its pixels, and reports success
    // each time.
    int SaveSnapshot(const std::string& path, const uint8_t*, size_t bytes, int width, int height, int layout, time_t t,
                     const std::string& name) override
    {
        Snapshot s;
        s.path = path;
        s.name = name;
        s.width = width;
        s.height = height;
        s.layout = layout;
        s.bytes = bytes;
        s.time = t;
        snapshots.push_back(s);
        return 1;
    }
};

class Frame : public SearchPanelFrame {
public:
    // Both ends are included, so the default is a page of four cells, 0 to 3. Setting 4 and 7
    // turns to the next page.
    int first = 0, last = 3;
    std::vector<std::string> messages;
    std::vector<std::vector<int>> printed;
    void GetVisibleCells(int* f, int* l) override
    {
        *f = first;
        *l = last;
    }
    void ShowMessageBox(const std::string& text) override { messages.push_back(text); }
    void RunPrintDialog(const std::vector<int>& cells) override { printed.push_back(cells); }
};

class Display : public SearchPanelDisplay {
public:
    std::vector<int> invalidated;
    int frames = 0;
    std::map<int, PanePicture> pictures;
    void InvalidatePane(int cell) override { invalidated.push_back(cell); }
    void DrawPaneFrames() override { ++frames; }
    // When the slot has no picture, *out is left as the caller had it.
    bool CopySlotPicture(int slot, PanePicture* out) override
    {
        auto it = pictures.find(slot);
        if (it == pictures.end())
            return false;
        *out = it->second;
        return true;
    }
};

class View : public SearchPanelView {
public:
    bool play = false;
    // The depth rises by one for each "on" and falls by one for each "off", so it is back at 0
    // when they were paired. waitMax keeps the deepest nesting reached.
    int waitDepth = 0, waitMax = 0;
    bool answer = true;
    std::string path = "C:\\shot.jpg";
    int asked = 0;
    void InvalidateCalendar() override {}
    void InvalidateMap(int) override {}
    void InvalidateName() override {}
    void SetWaitCursor(bool on) override
    {
        waitDepth += on ? 1 : -1;
        waitMax = std::max(waitMax, waitDepth);
    }
    bool PlayPressed() override { return play; }
    void SetPlayPressed(bool p) override { play = p; }
    // The path is filled in even when the answer is false, as after a cancelled dialog, so a
    // caller has to go by the return value.
    bool AskSnapshotPath(std::string* p) override
    {
        ++asked;
        *p = path;
        return answer;
    }
    // Returns the built-in default, so the messages a test compares are the texts written in the
    // code.
    std::string Text(const char*, const char*, const char* def) override { return def; }
};

class Tree : public RecordedCamerasView {
public:
    std::vector<RecordedCameraItem> items;
    // Holds entries only for stores in items whose images were updated since the last Refill.
    // Reading a missing store with [] gives false.
    std::map<int, bool> hasDay;
    int selected = -1;
    int refills = 0;
    void Refill(const std::vector<RecordedCameraItem>& i) override
    {
        items = i;
        hasDay.clear();
        ++refills;
    }
    void UpdateItemImages(int store, bool has) override
    {
        for (const auto& i : items)
            if (i.store == store)
                hasDay[store] = has;
    }
    // Deselecting is ignored, so selected keeps the last camera chosen. A store that is not in
    // items cannot be selected.
    void SelectCamera(int store, bool select) override
    {
        for (const auto& i : items)
            if (i.store == store && select)
                selected = store;
    }
};

class Timer : public PlayTimer {
public:
    // Hands out the ids 1, 2, 3 and so on, but never fires: no playback step comes from the timer
    // in these tests.
    uint32_t Start(uint32_t, uint32_t, uint32_t) override { return ++last; }
    void Kill(uint32_t) override {}
    uint32_t last = 0;
};

}  // namespace search_panel_test

// What the playback search panel asks of the program around it: the main
// frame, the video display, the recording manager, its own window (buttons,
// dialogs, repaints, texts) and the recorded-cameras tree. The main frame,
// the display and the panel windows implement these; tests give stand-ins.
//
// Threads: every call comes from the user-interface thread and returns
// without waiting for another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The main frame as the search panel uses it.
class SearchPanelFrame {
public:
    virtual ~SearchPanelFrame() = default;
    // The first and the last display cell of the page shown (first <= last).
    virtual void GetVisibleCells(int* first, int* last) = 0;
    // A modal box with OK only and no time-out; returns once it is closed.
    virtual void ShowMessageBox(const std::string& text) = 0;
    // Runs the print dialog modally with these display cells marked (each
    // shows a store; at least one).
    virtual void RunPrintDialog(const std::vector<int>& cells) = 0;
};

// The picture the video display keeps for a playback slot.
struct PanePicture {
    std::vector<uint8_t> pixels;  // a copy, in the layout below
    int layout = 0;               // the snapshot writer's picture layout
    int sizeCode = -1;            // the pane's size code: 0 176x144, 1 352x288, 2 320x240, 3 640x480, 4 720x480
    time_t time = 0;              // the picture's time in whole seconds
    int milliseconds = 0;         // and its milliseconds
};

// The video display as the search panel uses it.
class SearchPanelDisplay {
public:
    virtual ~SearchPanelDisplay() = default;
    // Has the display repaint the cell (any cell number; others are ignored).
    virtual void InvalidatePane(int cell) = 0;
    // Repaints the frames of the visible cells (the focused one stands out).
    virtual void DrawPaneFrames() = 0;
    // Copies the picture of a playback slot 0..15; false when the slot has
    // none.
    virtual bool CopySlotPicture(int slot, PanePicture* out) = 0;
};

// The recording manager as the search panel uses it.
class SearchPanelRecordings {
public:
    virtual ~SearchPanelRecordings() = default;
    virtual int StoreCount() = 0;
    // The store's camera and this day are what the storage thread deletes.
    virtual bool IsDeletionTarget(int store, uint32_t day) = 0;
    // Takes the play-day gate for the store without waiting; false when it
    // is held already or the store's day is not the deletion target.
    virtual bool TryLockPlayDay(int store) = 0;
    // Releases the gate when it is held for the store.
    virtual void UnlockPlayDay(int store) = 0;
    // Writes a 24-bit BMP snapshot; 1 written, else 0.
    virtual int SaveSnapshot(const std::string& path, const uint8_t* picture, size_t bytes, int width, int height,
                             int layout, time_t t, const std::string& cameraName) = 0;
};

// Any manager with these members (the recording manager) serves.
template <class Manager> class SearchRecordingsOf : public SearchPanelRecordings {
public:
    explicit SearchRecordingsOf(Manager* m) : m_(m) {}
    int StoreCount() override { return m_->StoreCount(); }
    bool IsDeletionTarget(int store, uint32_t day) override { return m_->IsDeletionTarget(store, day); }
    bool TryLockPlayDay(int store) override { return m_->TryLockPlayDay(store); }
    void UnlockPlayDay(int store) override { m_->UnlockPlayDay(store); }
    int SaveSnapshot(const std::string& path, const uint8_t* picture, size_t bytes, int width, int height, int layout,
                     time_t t, const std::string& cameraName) override
    {
        return Manager::SaveSnapshot(path, picture, bytes, width, height, layout, t, 0, cameraName);
    }

private:
    Manager* m_;
};

// The search panel's own window: its buttons, dialogs, repaints and texts.
class SearchPanelView {
public:
    virtual ~SearchPanelView() = default;
    enum Map { kHourMap = 0, kMinuteMap = 1, kSecondMap = 2 };
    virtual void InvalidateCalendar() = 0;
    virtual void InvalidateMap(int map) = 0;
    // The rectangle with the focused camera's name.
    virtual void InvalidateName() = 0;
    virtual void SetWaitCursor(bool on) = 0;
    virtual bool PlayPressed() = 0;
    virtual void SetPlayPressed(bool pressed) = 0;
    // Asks for a snapshot file name (save dialog); false when cancelled.
    virtual bool AskSnapshotPath(std::string* path) = 0;
    // A language text, def when the language file has none.
    virtual std::string Text(const char* section, const char* key, const char* def) = 0;
};

// One recorded camera of the tree.
struct RecordedCameraItem {
    int store = -1;
    std::string name;    // the camera item's text
    std::string detail;  // its child's text: "address(key)"
};

// The recorded-cameras tree.
class RecordedCamerasView {
public:
    virtual ~RecordedCamerasView() = default;
    // Replaces every item: the root, one camera item per entry (the tree
    // sorts them) with its detail child, all without the selected day's
    // look; the root is expanded.
    virtual void Refill(const std::vector<RecordedCameraItem>& items) = 0;
    // Gives the store's camera item and its child the look of a camera that
    // has the selected day or not; nothing for a store not in the tree.
    virtual void UpdateItemImages(int store, bool hasDay) = 0;
    // With select, makes the store's camera item the selected item and
    // focuses the tree; nothing for a store not in the tree. The tree's own
    // selection notice may follow (SearchPanel::OnTreeSelection).
    virtual void SelectCamera(int store, bool select) = 0;
};

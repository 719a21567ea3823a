/*
 * Joins the main frame to the live stream window through adapters that mostly forward. Calls from
 * the frame go down through LiveVideoWindow to the window or to its slot core. Camera events come
 * back up through the same object as LiveStreamEvents, with slots turned into copied views, while
 * the display's own questions reach the frame through DisplayOwner. Real work is done where
 * pictures are copied out and where the window is destroyed, since recordings still running must
 * then be reported by hand.
 */
#include "live_video_window.h"

#include <ctime>
#include <vector>

#include "mainwindow/video/live_stream_wnd.h"
#include "viewer_services/playback/stream_controller.h"

namespace {

// Copies what the frame may know of a slot, so that the frame never holds a pointer into the slot
// or its engine's info. The info strings may be null, for instance before they are filled, and
// become empty strings here because a std::string cannot be built from null.
LiveSlotView ViewOf(const LiveSlot& s)
{
    LiveSlotView v;
    v.key = s.key;
    v.state = s.state;
    v.statusText = s.statusText;
    v.recordPath = s.recordPath;
    v.recordStartTime = s.recordStartTime;
    v.recordType = s.recordType;
    v.closeReason = s.closeReason;
    v.name = s.info.name ? s.info.name : "";
    v.serial = s.info.serial ? s.info.serial : "";
    v.firmware = s.info.firmware ? s.info.firmware : "";
    v.authType = static_cast<int>(s.info.authType);
    return v;
}

// The size code of a pane picture: 0 176x144, 1 352x288, 2 320x240,
// 3 640x480, 4 720x480, -1 another size.
int PaneSizeCode(int width, int height)
{
    // The index in this table is the code itself, so the order of the rows must stay. Both sides
    // have to match exactly: 640x480 gives 3, while 640x240 gives -1.
    static const int kSizes[5][2] = {{176, 144}, {352, 288}, {320, 240}, {640, 480}, {720, 480}};
    for (int i = 0; i < 5; ++i)
        if (kSizes[i][0] == width && kSizes[i][1] == height)
            return i;
    return -1;
}

// The display's questions, to the frame (a part of its own: the display's
// SetLayout asks the frame, the frame's SetLayout tells the slots).
class DisplayOwner : public VideoDisplayOwner {
public:
    explicit DisplayOwner(FrameVideoEvents* events) : m_events(events) {}

    void SetLayout(int code) override { m_events->SetLayout(code); }
    bool IsFullScreen() override { return m_events->IsFullScreen(); }
    void SetFullScreen(bool on) override { m_events->SetFullScreen(on); }
    bool RotationButtonPressed() override { return m_events->RotationButtonPressed(); }
    void ShowRotationIntervalDialog() override { m_events->ShowRotationIntervalDialog(); }
    int SelectedCameraKey() override { return m_events->SelectedCameraKey(); }
    void SelectCamera(int key) override { m_events->SelectCamera(key); }
    void DropCameraAt(POINT screen, int keyOrStore) override { m_events->DropCameraAt(screen, keyOrStore); }
    void AssignLiveSlot(int position, const std::string& mac) override { m_events->AssignLiveSlot(position, mac); }
    void AssignPlaybackSlot(int cell, int store) override { m_events->AssignPlaybackSlot(cell, store); }
    // Playback cells are the search panel's and the stream controller's,
    // both the frame's.
    int PlaybackSlotOfCell(int cell) override { return m_events->PlaybackSlotOfCell(cell); }
    bool PlaybackSlotClock(int slot, PlaybackClock* out) override
    {
        // The frame's interface takes three separate pointers in place of the display's
        // PlaybackClock, so the struct is taken apart here and filled field by field.
        return m_events->PlaybackSlotClock(slot, &out->fileStart, &out->presentTimeMs, &out->recordType);
    }
    void SetCellPlaybackTime(int cell, time_t t) override { m_events->SetCellPlaybackTime(cell, t); }
    bool PlaybackCellTitle(int cell, std::string* name, bool* selectedDay) override
    {
        return m_events->PlaybackCellTitle(cell, name, selectedDay);
    }
    int PlaybackCellStore(int cell) override { return m_events->PlaybackCellStore(cell); }
    void SelectPlaybackCell(int cell) override { m_events->SelectPlaybackCell(cell); }
    int FocusedPlaybackCell() override { return m_events->FocusedPlaybackCell(); }
    bool PlayButtonPressed() override { return m_events->PlayButtonPressed(); }

private:
    FrameVideoEvents* m_events;
};

// One object plays two roles: the frame sees a FrameVideoWindow, the slots see a LiveStreamEvents.
// The window is a member and not a base, so the frame reaches it through Window().
class LiveVideoWindow : public FrameVideoWindow, public LiveStreamEvents {
public:
    // Stores pointers only; no window exists until CreateVideoWindow. The configuration and the
    // frame's events are borrowed and must outlive this object.
    LiveVideoWindow(ViewerConfig* config, FrameVideoEvents* events)
        : m_config(config), m_events(events), m_owner(events)
    {
    }

    // ---- FrameVideoWindow
    bool CreateVideoWindow(CWnd* parent, const RECT& rect, UINT id) override
    {
        // Attach comes before Create because creating a window already sends it messages, and
        // their handlers may need the configuration, the owner and the event sink.
        m_wnd.Attach(m_config, &m_owner, this);
        return m_wnd.Create(rect, parent, id) != FALSE;
    }
    bool InitDirectDraw() override { return m_wnd.InitDirectDraw() != FALSE; }
    CWnd* Window() override { return &m_wnd; }
    RECT MonitorRect() override { return m_wnd.MonitorRect(); }
    bool GetPreRecordTime(int key, int* seconds) override { return Slots().GetPreRecordTime(key, seconds); }
    int SetPreRecordTime(int key, int seconds) override { return Slots().SetPreRecordTime(key, seconds); }
    void ToggleRotation() override { m_wnd.ToggleRotation(); }
    bool RotationOn() override { return m_wnd.RotationOn(); }
    bool CopySlotPicture(int slot, std::vector<uint8_t>* bytes, int* width, int* height, int* format) override
    {
        return m_wnd.CopySlotPicture(slot, bytes, width, height, format);
    }
    // Copies the newest picture of a live camera as I420. It returns false without a window, an
    // open engine, a video track with a known size or a frame from the engine. Width and height
    // are written only on success, but the byte vector may already have been resized when the call
    // fails.
    bool CopyLivePicture(int key, std::vector<uint8_t>* i420, int* width, int* height) override
    {
        const LiveSlot* s = m_wnd.GetSafeHwnd() ? Slots().FindSlot(key) : nullptr;
        if (!s || !s->engine)
            return false;
        const ZRVMME_TrackInfo* video = nullptr;
        // Takes the first video track and stops there. The count is checked against the array's
        // size too, so a larger trackCount cannot lead past the end, and null entries are skipped.
        for (int t = 0; t < s->info.trackCount && t < ZRVMME_MAX_TRACKS && !video; ++t)
            if (s->info.tracks[t] && s->info.tracks[t]->mediaType == ZM_MEDIA_VIDEO)
                video = s->info.tracks[t];
        if (!video || video->width == 0 || video->height == 0)
            return false;
        // I420 holds a full-size luma plane and two quarter-size chroma planes, hence 3/2 bytes
        // per pixel: 320x240 needs 115200 bytes. The cast to size_t comes first so that the
        // product is formed in that type.
        const size_t bytes = static_cast<size_t>(video->width) * video->height * 3 / 2;
        i420->assign(bytes, 0);
        uint64_t presented = 0;
        if (ZRVMME_GetVideoFrame(s->engine, s->urlId, video->trackId, i420->data(), static_cast<uint32_t>(bytes),
                                 &presented) != ZM_ERR_OK)
            return false;
        *width = video->width;
        *height = video->height;
        return true;
    }
    int OpenCamera(int key, const std::string& ip, uint16_t port, const std::string& authKey) override
    {
        return Slots().OpenCamera(key, ip.c_str(), port, authKey.c_str());
    }
    void AttachPlaybackStream(StreamController* stream) override
    {
        // Converts to the base pointer before the cast to an integer. A base may lie at another
        // address than the whole object, and the number must denote the VideoDisplayWnd whose
        // callback is registered with it.
        VideoDisplayWnd* display = &m_wnd;
        stream->SetDisplayWnd(reinterpret_cast<uintptr_t>(display), &VideoDisplayWnd::OnPlaybackFrame);
    }
    void VisiblePlaybackCells(int* first, int* last) override
    {
        const DisplayPage page = m_wnd.GetPage();
        *first = page.first;
        *last = page.last;
    }
    void DrawPaneFrames() override { m_wnd.DrawPaneFrames(); }
    // Fills a snapshot from a playback slot: pixels, size code, pixel layout and the time shown. A
    // picture whose size is not in PaneSizeCode's table is copied as well but reported as false,
    // so the caller must look at the result before using the contents.
    bool CopyPlaybackPicture(int slot, PanePicture* out) override
    {
        int width = 0, height = 0, format = 0;
        if (!m_wnd.CopySlotPicture(slot, &out->pixels, &width, &height, &format))
            return false;
        out->sizeCode = PaneSizeCode(width, height);
        out->layout = SnapshotLayoutOfSurface(format);
        out->time = m_wnd.PlaybackTime(slot);
        out->milliseconds = m_wnd.PlaybackMilliseconds(slot);
        return out->sizeCode >= 0;
    }
    void DestroyVideoWindow() override
    {
        // The views are copied before the window is destroyed, as closing the streams may clear
        // the slots' keys and paths. Without a window the list stays empty, and no slot is asked.
        std::vector<LiveSlotView> recording;
        if (m_wnd.GetSafeHwnd()) {
            for (int i = 0; i < kLiveSlots; ++i) {
                const LiveSlot& s = Slots().Slot(i);
                // A free slot has a negative key, and a path is present only for a slot with a
                // recording.
                if (s.key >= 0 && s.recordPath[0])
                    recording.push_back(ViewOf(s));
            }
        }
        // The engines finalise their files as the streams close, and have
        // ended when this returns; the acknowledgements they posted go with
        // the window, so the files are reported here.
        m_wnd.DestroyWindow();
        // The end time is now, or 0 for a recording that has a path but no start time yet.
        for (const LiveSlotView& v : recording)
            m_events->OnCameraRecordStopped(v, v.recordStartTime ? std::time(nullptr) : 0);
    }

    // ---- FrameLiveWindow
    int ConnectCamera(int key, const std::string& ip, uint16_t port, const std::string& userId,
                      const std::string& password, uint16_t webPort) override
    {
        return Slots().ConnectCamera(key, ip.c_str(), port, userId, password, webPort);
    }
    int CloseCamera(int key, int reason) override { return Slots().CloseCamera(key, reason); }
    int IsOpen(int key) override { return Slots().IsOpen(key); }
    int SlotState(int key) override
    {
        const LiveSlot* s = Slots().FindSlot(key);
        // -1 tells a camera without a slot from one in a real state.
        return s ? s->state : -1;
    }
    bool IsRecording(int key) override { return Slots().IsRecording(key); }
    int GetRecordAction(int key, uint8_t wanted) override { return Slots().GetRecordAction(key, wanted); }
    int SetVideoShown(int key, bool shown) override { return Slots().SetVideoShown(key, shown); }
    int StartIPCamSearch() override { return Slots().StartIPCamSearch(); }
    void StopIPCamSearch() override { Slots().StopIPCamSearch(); }
    void OnModeChanged(int mode) override { Slots().OnModeChanged(mode); }
    // The frame's order goes to the slots, while CurrentLayout reads the code back from the window
    // that shows it.
    void SetLayout(int code) override { Slots().SetLayout(code); }
    int CurrentLayout() override { return m_wnd.GetLayoutCode(); }
    int SweepIndex() override { return Slots().startupSweepIndex; }
    void SetSweepIndex(int index) override { Slots().startupSweepIndex = index; }
    void Watchdog() override { Slots().Watchdog(); }

    // ---- FrameVideoDisplay
    bool HasOverlay() override { return m_wnd.HasOverlay(); }
    void OnDisplayChanged(bool forced) override { m_wnd.OnDisplayChanged(forced); }
    void PresentAll() override { m_wnd.PresentAll(); }
    void InvalidatePane(int pane) override { m_wnd.InvalidatePane(pane); }
    void ClearPane(int pane) override { m_wnd.ClearPane(pane); }
    int PaneFromPoint(int x, int y) override { return m_wnd.PaneFromPoint(CPoint(x, y)); }
    // The display interface passes more than this window needs; the unnamed arguments here and in
    // the next method are dropped.
    void DrawCameraTitles(int) override { m_wnd.DrawCameraTitles(); }
    void DrawCameraStateIcon(int key, int type, int) override { m_wnd.DrawCameraStateIcon(key, type); }

    // ---- RecordingLiveWindow
    int StartRecording(int key, const std::string& path, uint8_t type, uint32_t maxBytes, uint32_t maxSeconds) override
    {
        return Slots().StartRecording(key, path, type, maxBytes, maxSeconds);
    }
    int StopRecording(int key, int reason) override { return Slots().StopRecording(key, reason); }
    uint64_t GetRecordFileSize(int key) override { return Slots().GetRecordFileSize(key); }

    // ---- LiveStreamEvents (the slots' events, to the frame)
    void OnCameraConnected(const LiveSlot& slot, int result) override
    {
        // The frame gets a view made at this moment, so later changes to the slot do not alter
        // what it was told. The other slot events below do the same.
        m_events->OnCameraConnected(ViewOf(slot), result);
    }
    void OnCameraRecordStarted(const LiveSlot& slot, int result) override
    {
        m_events->OnCameraRecordStarted(ViewOf(slot), result);
    }
    void OnCameraRecordStopped(const LiveSlot& slot, time_t endTime) override
    {
        m_events->OnCameraRecordStopped(ViewOf(slot), endTime);
    }
    void OnCameraException(const LiveSlot& slot, int result) override
    {
        m_events->OnCameraException(ViewOf(slot), result);
    }
    void OnIPCamSearchResult(const IPCamSearchResult* list, int count) override
    {
        m_events->OnIPCamSearchResult(list, count);
    }
    // Unlike the notifications around it this one has an answer, which goes back to the slots
    // unchanged.
    int RecordEnd(int key, int reason) override { return m_events->RecordEnd(key, reason); }
    void UpdateCameraItem(int key) override { m_events->UpdateCameraItem(key); }
    void RemoveCameraItem(int key) override { m_events->RemoveCameraItem(key); }
    void UpdateItemByMac(const std::string& mac) override { m_events->UpdateItemByMac(mac); }
    void WriteLog(int type, int key, int value) override { m_events->WriteLog(type, key, value); }
    std::string GetLangString(const char* section, const char* key, const char* def) override
    {
        // Texts come straight from the configuration, without a detour through the frame.
        return m_config->GetLangString(section, key, def);
    }

private:
    LiveStreamCore& Slots() { return m_wnd.Slots(); }

    ViewerConfig* m_config;
    FrameVideoEvents* m_events;
    // Declared before m_wnd, and so destroyed after it: the window holds a pointer to this object
    // from Attach and must not outlive it.
    DisplayOwner m_owner;
    LiveStreamWnd m_wnd;
};

}  // namespace

// The caller owns the result. The signature is the one the application object takes as its window
// factory, so the two must change together.
std::unique_ptr<FrameVideoWindow> MakeLiveVideoWindow(ViewerConfig* config, FrameVideoEvents* events)
{
    return std::make_unique<LiveVideoWindow>(config, events);
}

/*
 * Moves values between the controls, the host's working copy and the chart. OnInitialUpdate must
 * run before Reload, because it attaches the control members that Reload fills. Selecting a list
 * row leads through OnDriveChanged to ShowDrive, which refreshes m_chartDrive; the space slider
 * then reckons with that cached drive instead of querying the disk at each step. Slider handlers
 * store the new value first and then redraw text and chart. DoDataExchange carries the member
 * strings and check states both ways, so they must be current before UpdateData(FALSE) pushes them
 * out.
 */
#include "setup_storage_page.h"

#include <algorithm>

// Position i here pairs with storage::kAlarmBits[i], so box 1064 stands for bit 0x02 and 1063 for
// 0x01. Reordering one array without the other would swap settings silently.
const UINT kStorageAlarmBoxes[3] = {1064, 1063, 1065};
// Paired by position with storage::kLogBits in the same way: 1068 is 0x02, 1261 is 0x20, and so on
// to 1299 with 0x40.
const UINT kStorageLogBoxes[7] = {1068, 1261, 1069, 1066, 1067, 1260, 1299};

namespace {

// COLORREF holds blue in the high byte and red in the low one; both greys have equal bytes, so the
// order makes no difference to them.
const COLORREF kBackground = 0x2B2B2B, kStaticBack = 0xCFCFCF, kWhite = RGB(255, 255, 255);

CString Seconds(int value)
{
    CString s;
    s.Format("%d", value);
    return s;
}

}  // namespace

// ---------------------------------------------------------------- chart

BEGIN_MESSAGE_MAP(StorageChartWnd, CStatic)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void StorageChartWnd::SetDrive(const storage::DriveSpace& space, int64_t quota, int64_t recorded)
{
    m_space = space;
    m_quota = quota;
    m_recorded = recorded;
    // Before the window exists the values are only stored, and the first paint picks them up. No
    // erase is requested because OnPaint fills the whole client area itself.
    if (m_hWnd)
        Invalidate(FALSE);
}

// Computed afresh from the current client size and the stored values at each call, so a resize
// needs no extra bookkeeping.
storage::ChartLayout StorageChartWnd::Layout() const
{
    CRect c;
    GetClientRect(&c);
    return storage::LayoutChart(storage::ChartRect{c.left, c.top, c.right, c.bottom}, m_space, m_quota, m_recorded,
                                m_words);
}

void StorageChartWnd::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // The fill comes before the drawn test, so a chart without a drive still shows as a blank
    // white area and not as stale pixels.
    dc.FillSolidRect(&client, kWhite);
    const storage::ChartLayout c = Layout();
    if (!c.drawn)
        return;
    // Created at the first paint that has something to draw, then kept for later paints.
    if (!m_font.m_hObject)
        GetSkinHost()->CreateLangFont(&m_font, 15, FW_NORMAL, ANTIALIASED_QUALITY, 0, "Arial");
    CFont* oldFont = dc.SelectObject(&m_font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    for (const storage::ChartLine& line : c.lines) {
        CRect r(line.x, line.y, c.inner.right, line.y + 18);
        // DT_EXPANDTABS is needed for the tab that LayoutChart puts after the root in the first
        // line. DT_NOPREFIX keeps an ampersand in a translated word from turning into an
        // underline.
        dc.DrawText(line.text.c_str(), static_cast<int>(line.text.size()), &r,
                    DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
    }
    // Square i takes the colour of slice i even when that slice has no share, so the legend stays
    // complete.
    for (int i = 0; i < 3; ++i) {
        const storage::ChartRect& s = c.squares[i];
        CRect r(s.left, s.top, s.right, s.bottom);
        dc.FillSolidRect(&r, c.slices[i].colour);
    }
    for (const storage::ChartSlice& s : c.slices) {
        // An empty slice has identical start and end points, and GDI's Pie draws a full ellipse
        // for those, which would cover the other slices.
        if (!s.Drawn())
            continue;
        // The pen has the slice's own colour, so no outline shows between the slices.
        CPen pen(PS_SOLID, 1, s.colour);
        CBrush brush(s.colour);
        CPen* oldPen = dc.SelectObject(&pen);
        CBrush* oldBrush = dc.SelectObject(&brush);
        ::Pie(dc.m_hDC, c.pie.left, c.pie.top, c.pie.right, c.pie.bottom, s.from.x, s.from.y, s.to.x, s.to.y);
        // Both old objects go back before the pen and brush are destroyed at the end of the pass,
        // since GDI must not delete an object still selected into a device context.
        dc.SelectObject(oldPen);
        dc.SelectObject(oldBrush);
    }
    if (oldFont)
        dc.SelectObject(oldFont);
}

// ---------------------------------------------------------------- page

BEGIN_MESSAGE_MAP(CFrmSetupStorage, CFormView)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_STORAGE_LIST, OnDriveChanged)
    ON_NOTIFY_RANGE(NM_RELEASEDCAPTURE, IDC_STORAGE_SPACE_SLIDER, IDC_STORAGE_INTERVAL_SLIDER, OnSliderReleased)
    ON_WM_HSCROLL()
    ON_COMMAND_RANGE(1063, 1065, OnAlarmBox)
    ON_COMMAND_RANGE(1066, 1069, OnLogBox)
    ON_COMMAND_RANGE(1260, 1261, OnLogBox)
    ON_COMMAND_RANGE(1299, 1299, OnLogBox)
    ON_COMMAND_RANGE(IDC_STORAGE_RECT_ON, IDC_STORAGE_RECT_160, OnRectification)
    ON_COMMAND_RANGE(IDC_STORAGE_STOP, IDC_STORAGE_OVERWRITE, OnFullStorage)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CFrmSetupStorage::CFrmSetupStorage(SetupPageHost* host)
    : CFormView(IDD_SETUP_STORAGE), m_host(host), m_background(kBackground), m_staticBrush(kStaticBack)
{
}

// Runs in both directions: UpdateData(TRUE) fills the members from the controls, UpdateData(FALSE)
// the reverse.
void CFrmSetupStorage::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_STORAGE_QUOTA, m_quotaText);
    DDX_Text(dx, IDC_STORAGE_INTERVAL, m_intervalText);
    DDX_Text(dx, IDC_STORAGE_DURATION, m_durationText);
    for (int i = 0; i < 3; ++i)
        DDX_Check(dx, static_cast<int>(kStorageAlarmBoxes[i]), m_alarm[i]);
    // A radio group is exchanged as a zero-based index from its first button, -1 when none is
    // checked. Here 0 is 1271, 1 is 1272 and 2 is 1273, matching the indices of
    // storage::LensOfRectification.
    DDX_Radio(dx, IDC_STORAGE_RECT_ON, m_rectification);
    for (int i = 0; i < 7; ++i)
        DDX_Check(dx, static_cast<int>(kStorageLogBoxes[i]), m_log[i]);
    // Index 0 is the stop button and 1 the overwrite button, the same values the working copy's
    // Overwrite takes.
    DDX_Radio(dx, IDC_STORAGE_STOP, m_fullStorage);
}

// Attaches the members to the template's controls, then sets texts, columns and slider ranges. The
// settings shown afterwards are still the constructor's defaults; Reload brings in the real ones.
void CFrmSetupStorage::OnInitialUpdate()
{
    // Attaching comes first, because the titles, columns and ranges set below go through these
    // members.
    m_network.SubclassDlgItem(IDC_STORAGE_NETWORK, this);
    m_duration.SubclassDlgItem(IDC_STORAGE_DURATION_SLIDER, this);
    m_interval.SubclassDlgItem(IDC_STORAGE_INTERVAL_SLIDER, this);
    m_alarmGroup.SubclassDlgItem(IDC_STORAGE_ALARM_GROUP, this);
    m_logGroup.SubclassDlgItem(IDC_STORAGE_LOG_GROUP, this);
    m_miscGroup.SubclassDlgItem(IDC_STORAGE_MISC_GROUP, this);
    m_space.SubclassDlgItem(IDC_STORAGE_SPACE_SLIDER, this);
    m_storageGroup.SubclassDlgItem(IDC_STORAGE_GROUP, this);
    m_list.SubclassDlgItem(IDC_STORAGE_LIST, this);
    m_chart.SubclassDlgItem(IDC_STORAGE_CHART, this);

    SetupPageHost* h = m_host;
    m_storageGroup.SetTitle(h->GetLangString("SetupStorage", "RecordingStorage", "Recording Storage").c_str());
    m_alarmGroup.SetTitle(h->GetLangString("SetupStorage", "Alarm", "Alarm").c_str());
    m_miscGroup.SetTitle(h->GetLangString("SetupStorage", "Misc", "Misc.").c_str());
    m_logGroup.SetTitle(h->GetLangString("SetupStorage", "Log", "Log").c_str());
    // Keyed by raw control number because several captions serve two boxes: "Motion Detected"
    // labels both the alarm box 1063 and the log box 1069.
    const struct {
        UINT id;
        std::string text;
    } texts[] = {
        {1230, h->GetLangString("SetupStorage", "RecordingSpace", "Recording Space")},
        {1069, h->GetLangString("SetupStorage", "MotionDetected", "Motion Detected")},
        {1063, h->GetLangString("SetupStorage", "MotionDetected", "Motion Detected")},
        {1068, h->GetLangString("SetupStorage", "CamOnOff", "Camera On/Off")},
        {1064, h->GetLangString("SetupStorage", "CamOnOff", "Camera On/Off")},
        {1067, h->GetLangString("SetupStorage", "StorageShortage", "Storage Shortage")},
        {1065, h->GetLangString("SetupStorage", "StorageShortage", "Storage Shortage")},
        {1066, h->GetLangString("SetupStorage", "Recording", "Recording")},
        {1260, h->GetLangString("SetupStorage", "SystemOnOff", "System On/Off")},
        {1261, h->GetLangString("SetupStorage", "ChangeSetup", "Change Configuration")},
        {1299, h->GetLangString("SetupStorage", "Exception", "Exception")},
        {1226, h->GetLangString("SetupStorage", "Interval", "Interval")},
        {1263, h->GetLangString("SetupStorage", "Duration", "Duration")},
        {1270, h->GetLangString("SetupStorage", "Rectification", "Rectification")},
        {1271, h->GetLangString("SetupStorage", "RectificationOn", "On")},
        {1272, h->GetLangString("SetupStorage", "RectificationOff", "Off")},
        {1308, h->GetLangString("SetupStorage", "OverflowStorage", "On full storage")},
        {1307, h->GetLangString("SetupStorage", "Overwrite", "Overwrite")},
        {1306, h->GetLangString("SetupStorage", "StopRec", "Stop Recording")},
    };
    for (const auto& t : texts)
        SetDlgItemTextA(m_hWnd, static_cast<int>(t.id), t.text.c_str());

    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    m_list.InsertColumn(0, h->GetLangString("Setup", "Drive", "Drive").c_str(), LVCFMT_LEFT, 100);
    m_list.InsertColumn(1, h->GetLangString("Setup", "RecSpace", "Recording (Used)").c_str(), LVCFMT_LEFT, 100);
    m_list.InsertColumn(2, h->GetLangString("Setup", "FreeRecSpace", "Free Recording space").c_str(), LVCFMT_LEFT, 100);
    m_list.InsertColumn(3, h->GetLangString("Setup", "Availablespace", "Available disk space").c_str(), LVCFMT_LEFT,
                        100);

    storage::ChartWords words;
    words.total = h->GetLangString("Setup", "Total", "Total");
    words.used = h->GetLangString("Setup", "Used", "Used");
    words.recorded = h->GetLangString("Setup", "Recorded", "Recorded");
    words.free = h->GetLangString("Setup", "Free", "Free");
    words.freeRecording = h->GetLangString("Setup", "Freerecording", "Free recording");
    // The chart keeps its own copy of the translated words, so they are handed over once here and
    // not with each drive.
    m_chart.SetWords(words);

    // Ranges must be set before Reload positions the sliders, since a trackbar limits a position
    // to its current range.
    m_space.SetRange(0, storage::kSliderSteps, TRUE);
    m_interval.SetRange(0, storage::kIntervalSteps, TRUE);
    m_duration.SetRange(0, storage::kDurationSteps, TRUE);
    UpdateData(FALSE);
}

// Rewrites just the two columns that depend on the quota. A temporary row with an empty space is
// enough, because columns 1 and 2 read only quota and recorded; the root and available space in
// columns 0 and 3 stay as listed.
void CFrmSetupStorage::SetRowTexts(int row, int drive, int64_t quota, int64_t recorded)
{
    storage::DriveRow r;
    r.drive = drive;
    r.quota = quota;
    r.recorded = recorded;
    m_list.SetItemText(row, 1, r.Column(1).c_str());
    m_list.SetItemText(row, 2, r.Column(2).c_str());
}

void CFrmSetupStorage::Reload()
{
    ConfigWorkingCopy& copy = m_host->WorkingCopy();
    m_list.DeleteAllItems();
    const std::vector<storage::DriveRow> rows =
        storage::ListDrives(m_host->Drives(), m_host->Recordings(), copy.Quotas);
    for (size_t i = 0; i < rows.size(); ++i) {
        // The texts go to the index the control returns, which is where the row really landed.
        const int at = m_list.InsertItem(static_cast<int>(i), rows[i].Column(0).c_str());
        for (int c = 1; c < 4; ++c)
            m_list.SetItemText(at, c, rows[i].Column(c).c_str());
    }

    for (int i = 0; i < 3; ++i)
        m_alarm[i] = (copy.AlarmType & storage::kAlarmBits[i]) ? BST_CHECKED : BST_UNCHECKED;
    m_intervalText = Seconds(copy.AlarmInterval);
    // The slider counts in tens of seconds and the division drops the rest: 25 seconds shows "25"
    // in the text but puts the slider at 2. The stored value stays 25 until the slider is used.
    m_interval.SetPos(static_cast<int>(static_cast<uint32_t>(copy.AlarmInterval) / 10));
    m_durationText = Seconds(copy.AlarmDuration);
    m_duration.SetPos(copy.AlarmDuration);
    for (int i = 0; i < 7; ++i)
        m_log[i] = (copy.LogItems & storage::kLogBits[i]) ? BST_CHECKED : BST_UNCHECKED;
    // A coefficient that matches no radio shows as On, but the stored number is left alone until a
    // radio is clicked.
    m_rectification = storage::RectificationOfLens(copy.LensCoefficient);
    m_fullStorage = copy.Overwrite == 0 ? 0 : 1;

    // Gives the chart a drive even if the list is empty. With rows present, the selection below
    // raises OnDriveChanged at once and replaces it with the first listed drive.
    ShowDrive("C:\\");
    // Comes after the settings are loaded, because OnDriveChanged ends in UpdateData(FALSE) and
    // would otherwise push the previous check states to the controls.
    if (m_list.GetItemCount() > 0)
        m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    UpdateData(FALSE);
}

// If the query fails the root is kept with a total of 0, and the chart then paints blank.
void CFrmSetupStorage::ShowDrive(const std::string& root)
{
    m_chartDrive = storage::QuerySpace(m_host->Drives(), root);
    ShowChart();
}

// Reads the quota back from the working copy, so a changed quota must be stored there before this
// is called.
void CFrmSetupStorage::ShowChart()
{
    const int drive = storage::DriveOfRoot(m_chartDrive.root);
    // A root that names no drive B to Z gives -1, which must not index Quotas; such a chart is
    // drawn with zero quota and zero recorded bytes.
    const int64_t quota = drive >= 0 ? storage::SignedQuota(m_host->WorkingCopy().Quotas[drive]) : 0;
    const int64_t recorded = drive >= 0 ? m_host->Recordings()->Recorded(drive) : 0;
    m_chart.SetDrive(m_chartDrive, quota, recorded);
}

void CFrmSetupStorage::OnDriveChanged(NMHDR* h, LRESULT* result)
{
    *result = 0;
    const auto* n = reinterpret_cast<NMLISTVIEW*>(h);
    // Only a row becoming selected moves the chart; the old row's
    // deselection comes first and changes nothing.
    if (n->iItem < 0 || !(n->uChanged & LVIF_STATE) || !(n->uNewState & LVIS_SELECTED) ||
        (n->uOldState & LVIS_SELECTED))
        return;
    // Column 0 holds the bare root path, so the cell text serves directly as the query's argument.
    ShowDrive(m_list.GetItemText(n->iItem, 0).str());
    const int drive = storage::DriveOfRoot(m_chartDrive.root);
    const int64_t quota = drive >= 0 ? storage::SignedQuota(m_host->WorkingCopy().Quotas[drive]) : 0;
    const int64_t recorded = drive >= 0 ? m_host->Recordings()->Recorded(drive) : 0;
    if (quota != 0) {
        m_quotaText = storage::FormatBytes(quota).c_str();
        // Setting the position from code sends no scroll message, so merely selecting a drive does
        // not rewrite its quota.
        m_space.SetPos(storage::SliderPosition(quota, recorded, m_chartDrive.free));
    } else {
        // Without a quota the text shows the recorded bytes, which is also the quota that slider
        // position 0 would set.
        m_quotaText = storage::FormatBytes(recorded).c_str();
        m_space.SetPos(0);
    }
    UpdateData(FALSE);
}

// With 100 GB free and 20 GB recorded, position 3 gives a quota of 30 + 20 = 50 GB. Position 0
// stores the recorded amount, so the quota becomes 0 only when nothing is recorded.
void CFrmSetupStorage::SpaceSliderMoved()
{
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    const int drive = storage::DriveOfRoot(m_chartDrive.root);
    // Without a selected row or a usable drive letter there is nothing to store the quota under.
    if (row < 0 || drive < 0)
        return;
    const int64_t recorded = m_host->Recordings()->Recorded(drive);
    const int64_t quota = storage::QuotaForPosition(m_space.GetPos(), recorded, m_chartDrive.free);
    // Stored before ShowChart, which reads it from here. The lower bound keeps a negative sum from
    // becoming a huge unsigned quota.
    m_host->WorkingCopy().Quotas[drive] = static_cast<uint64_t>(std::max<int64_t>(quota, 0));
    m_quotaText = storage::FormatBytes(quota).c_str();
    SetRowTexts(row, drive, quota, recorded);
    ShowChart();
    UpdateData(FALSE);
}

// Reached both while dragging and on release. It rereads the slider's position each time, so a
// repeated call stores the same value again.
void CFrmSetupStorage::SliderMoved(UINT id)
{
    ConfigWorkingCopy& copy = m_host->WorkingCopy();
    switch (id) {
    case IDC_STORAGE_SPACE_SLIDER:
        SpaceSliderMoved();
        return;
    case IDC_STORAGE_INTERVAL_SLIDER:
        // Positions 0 to 5 become 0 to 50 seconds.
        copy.AlarmInterval = m_interval.GetPos() * 10;
        m_intervalText = Seconds(copy.AlarmInterval);
        break;
    case IDC_STORAGE_DURATION_SLIDER:
        copy.AlarmDuration = m_duration.GetPos();
        m_durationText = Seconds(copy.AlarmDuration);
        break;
    // The release notification is mapped for the whole id range 1060 to 1269, so ids of other
    // controls can arrive and are ignored.
    default:
        return;
    }
    SetDlgItemTextA(m_hWnd, IDC_STORAGE_INTERVAL, m_intervalText);
    SetDlgItemTextA(m_hWnd, IDC_STORAGE_DURATION, m_durationText);
}

void CFrmSetupStorage::OnSliderReleased(UINT id, NMHDR*, LRESULT* result)
{
    *result = 0;
    SliderMoved(id);
}

void CFrmSetupStorage::OnHScroll(UINT code, UINT pos, CScrollBar* bar)
{
    // A slider passes itself as the bar; the form's own scroll bar passes null and is left to the
    // base class.
    if (bar)
        SliderMoved(static_cast<UINT>(::GetDlgCtrlID(bar->m_hWnd)));
    CFormView::OnHScroll(code, pos, bar);
}

// Rebuilds all three bits from the boxes, whichever was clicked. With 0x0B stored and boxes 1063
// and 1065 checked, 0x08 survives the mask and 0x01 and 0x04 are added, giving 0x0D.
void CFrmSetupStorage::OnAlarmBox(UINT)
{
    UpdateData(TRUE);
    int bits = m_host->WorkingCopy().AlarmType & ~0x07;
    for (int i = 0; i < 3; ++i)
        if (m_alarm[i] == BST_CHECKED)
            bits |= storage::kAlarmBits[i];
    m_host->WorkingCopy().AlarmType = bits;
}

void CFrmSetupStorage::OnLogBox(UINT)
{
    UpdateData(TRUE);
    // The seven log bits together make 0x7F; bits above them are carried over unchanged.
    int bits = m_host->WorkingCopy().LogItems & ~0x7F;
    for (int i = 0; i < 7; ++i)
        if (m_log[i] == BST_CHECKED)
            bits |= storage::kLogBits[i];
    m_host->WorkingCopy().LogItems = bits;
}

void CFrmSetupStorage::OnRectification(UINT)
{
    UpdateData(TRUE);
    // An index of -1 means no radio is checked, and the stored coefficient is then kept.
    if (m_rectification >= 0)
        m_host->WorkingCopy().LensCoefficient = storage::LensOfRectification(m_rectification);
}

void CFrmSetupStorage::OnFullStorage(UINT)
{
    UpdateData(TRUE);
    if (m_fullStorage >= 0)
        m_host->WorkingCopy().Overwrite = m_fullStorage;
}

// The returned brushes are members because the system uses them after this call returns.
HBRUSH CFrmSetupStorage::OnCtlColor(CDC* dc, CWnd* wnd, UINT type)
{
    if (type == CTLCOLOR_DLG)
        return m_background;
    // The chart paints its own background, so it is left out here.
    if (type == CTLCOLOR_STATIC && wnd && wnd->m_hWnd != m_chart.m_hWnd) {
        char cls[16] = "";
        ::GetClassNameA(wnd->m_hWnd, cls, sizeof cls);
        // Read-only and disabled edit fields also ask for colours as statics; the class name tells
        // them apart and leaves them their default look.
        if (lstrcmpiA(cls, "Edit") != 0) {
            dc->SetBkMode(TRANSPARENT);
            return m_staticBrush;
        }
    }
    return CFormView::OnCtlColor(dc, wnd, type);
}

/*
 * Connects the page's controls to SchedulePageLogic, which writes each edit into the working copy.
 * OnInitialUpdate attaches the controls and builds the grid, so it has to run before Reload, which
 * fills the tree and shows a camera. From then on a tree selection loads a camera into the grid,
 * sliders and labels, and messages from the grid, sliders and buttons carry edits the other way.
 * m_current remembers the tree item whose camera is shown, and the grid's model is shared between
 * the control and the logic.
 */
#include "setup_schedule_page.h"

#include "holiday_dialog.h"

#include <cstdio>
#include <string>

namespace {

const COLORREF kBackground = 0x2B2B2B, kStaticBack = 0xCFCFCF;
const char* const kDayTitles[kGridDayColumns] = {"Sun", "Mon", "Tue", "Wed", "Thur", "Fri", "Sat", "Holiday"};
// The order must match the radio ids, which run from IDC_SCHEDULE_CONTINUE to IDC_SCHEDULE_NONE,
// because OnBrush and m_brush index this table.
const COLORREF kBrushColours[3] = {kGridRed, kGridBlue, kGridWhite};  // by radio index

// The language text goes in as an argument, so a percent sign in it is printed and not read as a
// conversion. "Pre recording" with 0 and 20 gives "Pre recording (0~20)".
CString RangeLabel(const std::string& text, int low, int high)
{
    CString s;
    s.Format("%s (%d~%d)", text.c_str(), low, high);
    return s;
}

}  // namespace

// The tree may send its selection notice in the ANSI or the Unicode form, so both lead to one
// handler. The slider range starts at the post slider because its id, 1049, is lower than the pre
// slider's 1071.
BEGIN_MESSAGE_MAP(CFrmSetupSchedule, CFormView)
    ON_MESSAGE(WM_GRID_CELL_CHANGED, OnGridCellChanged)
    ON_MESSAGE(WM_TREE_CHECK_CHANGED, OnTreeCheckChanged)
    ON_NOTIFY(TVN_SELCHANGEDA, IDC_SCHEDULE_TREE, OnTreeSelChanged)
    ON_NOTIFY(TVN_SELCHANGEDW, IDC_SCHEDULE_TREE, OnTreeSelChanged)
    ON_NOTIFY_RANGE(NM_RELEASEDCAPTURE, IDC_SCHEDULE_POST_SLIDER, IDC_SCHEDULE_PRE_SLIDER, OnSliderReleased)
    ON_WM_HSCROLL()
    ON_COMMAND_RANGE(IDC_SCHEDULE_CONTINUE, IDC_SCHEDULE_NONE, OnBrush)
    ON_BN_CLICKED(IDC_SCHEDULE_RESET, OnReset)
    ON_BN_CLICKED(IDC_SCHEDULE_RESET_ALL, OnResetAll)
    ON_BN_CLICKED(IDC_SCHEDULE_APPLY_ALL, OnApplyAll)
    ON_BN_CLICKED(IDC_SCHEDULE_SET_HOLIDAY, OnSetHoliday)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CFrmSetupSchedule::CFrmSetupSchedule(SetupPageHost* host)
    : CFormView(IDD_SETUP_SCHEDULE), m_host(host), m_background(kBackground), m_staticBrush(kStaticBack),
      m_logic(&host->WorkingCopy(), &m_grid.Model())
{
}

void CFrmSetupSchedule::DoDataExchange(CDataExchange* dx) { DDX_Radio(dx, IDC_SCHEDULE_CONTINUE, m_brush); }

void CFrmSetupSchedule::OnInitialUpdate()
{
    // The controls must be attached before the calls below that set their texts, ranges and
    // columns.
    m_setHoliday.SubclassDlgItem(IDC_SCHEDULE_SET_HOLIDAY, this);
    m_resetAll.SubclassDlgItem(IDC_SCHEDULE_RESET_ALL, this);
    m_reset.SubclassDlgItem(IDC_SCHEDULE_RESET, this);
    m_applyAll.SubclassDlgItem(IDC_SCHEDULE_APPLY_ALL, this);
    m_group.SubclassDlgItem(IDC_SCHEDULE_GROUP, this);
    m_tree.SubclassDlgItem(IDC_SCHEDULE_TREE, this);
    m_preSlider.SubclassDlgItem(IDC_SCHEDULE_PRE_SLIDER, this);
    m_postSlider.SubclassDlgItem(IDC_SCHEDULE_POST_SLIDER, this);
    m_grid.SubclassDlgItem(IDC_SCHEDULE_GRID, this);

    m_group.SetTitle(m_host->GetLangString("SetupSchedule", "RecordingSchedule", "Recording Schedule").c_str());
    SetDlgItemTextA(
        m_hWnd, IDC_SCHEDULE_PRE_LABEL,
        RangeLabel(m_host->GetLangString("SetupSchedule", "PreRec", "Pre recording"), kPreRecordMin, kPreRecordMax));
    SetDlgItemTextA(m_hWnd, IDC_SCHEDULE_POST_LABEL,
                    RangeLabel(m_host->GetLangString("SetupSchedule", "PostRec", "Post recording"), kPostRecordMin,
                               kPostRecordMax));
    SetDlgItemTextA(m_hWnd, IDC_SCHEDULE_CONTINUE,
                    m_host->GetLangString("SetupSchedule", "ContinueRec", "continue").c_str());
    SetDlgItemTextA(m_hWnd, IDC_SCHEDULE_MOTION, m_host->GetLangString("SetupSchedule", "MotionRec", "Motion").c_str());
    SetDlgItemTextA(m_hWnd, IDC_SCHEDULE_NONE, m_host->GetLangString("SetupSchedule", "NoneRec", "None").c_str());
    m_reset.SetWindowText(m_host->GetLangString("SetupSchedule", "Reset", "Reset").c_str());
    m_resetAll.SetWindowText(m_host->GetLangString("SetupSchedule", "ResetAllcam", "Reset All").c_str());
    m_applyAll.SetWindowText(m_host->GetLangString("SetupSchedule", "ApplyAllcam", "Apply All").c_str());
    m_setHoliday.SetWindowText(m_host->GetLangString("SetupSchedule", "SetHoliday", "Set Holiday").c_str());

    m_preSlider.SetRange(kPreRecordMin, kPreRecordMax, TRUE);
    m_postSlider.SetRange(kPostRecordMin, kPostRecordMax, TRUE);
    // These values stand only until ShowCamera puts a camera's own seconds in the labels.
    SetSecondsLabel(IDC_SCHEDULE_PRE_VALUE, 0);
    SetSecondsLabel(IDC_SCHEDULE_POST_VALUE, 15);

    if (SkinInfo* skin = GetSkinHost()->Skin())
        skin->ApplyScrollBarSkin(&m_tree);

    m_grid.SetExtendedStyle(m_grid.GetExtendedStyle() | LVS_EX_GRIDLINES);
    m_grid.InsertColumns(kGridDayColumns, kDayTitles);
    // labels holds pointers into text, so both arrays must live until InsertRows has returned. Row
    // 9 gives "09~10", which with its terminator takes 6 of the 8 bytes.
    const char* labels[kGridRows];
    char text[kGridRows][8];
    for (int r = 0; r < kGridRows; ++r) {
        std::snprintf(text[r], sizeof text[r], "%.2d~%.2d", r, r + 1);
        labels[r] = text[r];
    }
    // Gives the grid the brush that UpdateData(FALSE) below marks in the radio group; m_brush
    // starts at 2, so that is white.
    m_grid.SetPaintColour(kBrushColours[m_brush]);
    m_grid.InsertRows(kGridRows, labels);
    UpdateData(FALSE);
}

void CFrmSetupSchedule::SetSecondsLabel(UINT id, int seconds)
{
    CString s;
    s.Format("%d ", seconds);
    s += m_host->GetLangString("Setup", "Sec", "sec").c_str();  // the unit is plain text, never a format
    SetDlgItemTextA(m_hWnd, id, s);
}

void CFrmSetupSchedule::Reload()
{
    // Filling the tree can itself raise selection changes, and with m_current null
    // OnTreeSelChanged cannot send the selection back to a deleted item.
    m_current = nullptr;  // its item goes with the tree's old items
    const int key = m_host->FillCameraTree(m_tree);
    // When no camera is connected the key is -1, and the shown camera is forgotten so that
    // painting cannot write into the one shown before.
    if (!m_host->WorkingCopy().FindCameraByKey(key)) {
        m_logic.ClearShownCamera();
        return;
    }
    ShowCamera(m_tree.GetSelectedItem(), key);
}

// Loads the model first and leaves the page as it was when the key names no camera. Setting a
// slider position by code sends no scroll message, so showing a camera does not come back as an
// edit. The grid is invalidated because the model was filled without telling the control.
void CFrmSetupSchedule::ShowCamera(HTREEITEM item, int key)
{
    int pre = 0, post = 0;
    if (!m_logic.ShowCamera(key, &pre, &post))
        return;
    m_preSlider.SetPos(pre);
    m_postSlider.SetPos(post);
    SetSecondsLabel(IDC_SCHEDULE_PRE_VALUE, pre);
    SetSecondsLabel(IDC_SCHEDULE_POST_VALUE, post);
    m_grid.Invalidate(FALSE);
    m_current = item;
    UpdateData(FALSE);
}

LRESULT CFrmSetupSchedule::OnGridCellChanged(WPARAM row, LPARAM column)
{
    UpdateData(TRUE);
    if (!m_tree.GetSelectedItem())
        return 0;
    // The message carries only the cell's position; the logic reads the byte from the model and
    // ignores a position that is no day cell.
    m_logic.OnCellChanged(GridCell{static_cast<int>(row), static_cast<int>(column)});
    return 0;
}

void CFrmSetupSchedule::OnTreeSelChanged(NMHDR* h, LRESULT* result)
{
    *result = 0;
    HTREEITEM item = reinterpret_cast<NMTREEVIEWA*>(h)->itemNew.hItem;
    if (!item)
        return;  // the items are being deleted
    const int key = static_cast<int>(m_tree.GetItemData(item));
    if (m_host->WorkingCopy().FindCameraByKey(key)) {
        // Selecting the shown item again loads nothing. This also ends the round started by the
        // SelectItem call below, whose own notice arrives here with m_current.
        if (item != m_current)
            ShowCamera(item, key);
        return;
    }
    // The root never stays selected while a camera is shown.
    if (m_current)
        m_tree.SelectItem(m_current);
}

// Runs for scrolling as well as for the release of the mouse, so the same position may be stored
// twice, which changes nothing.
void CFrmSetupSchedule::SliderMoved(UINT id)
{
    const bool pre = id == IDC_SCHEDULE_PRE_SLIDER;
    const int seconds = pre ? m_preSlider.GetPos() : m_postSlider.GetPos();
    SetSecondsLabel(pre ? IDC_SCHEDULE_PRE_VALUE : IDC_SCHEDULE_POST_VALUE, seconds);
    UpdateData(FALSE);
    if (pre)
        m_logic.OnPreRecord(seconds);
    else
        m_logic.OnPostRecord(seconds);
}

void CFrmSetupSchedule::OnSliderReleased(UINT id, NMHDR*, LRESULT* result)
{
    *result = 0;
    // The mapped id range, 1049 to 1071, also covers ids that are not sliders, so the id is
    // checked again.
    if (id == IDC_SCHEDULE_PRE_SLIDER || id == IDC_SCHEDULE_POST_SLIDER)
        SliderMoved(id);
}

void CFrmSetupSchedule::OnHScroll(UINT code, UINT pos, CScrollBar* bar)
{
    // bar is null when the message comes from the view's own scroll bar, which has no slider to
    // read.
    if (bar) {
        const UINT id = static_cast<UINT>(::GetDlgCtrlID(bar->m_hWnd));
        if (id == IDC_SCHEDULE_PRE_SLIDER || id == IDC_SCHEDULE_POST_SLIDER)
            SliderMoved(id);
    }
    CFormView::OnHScroll(code, pos, bar);
}

void CFrmSetupSchedule::OnBrush(UINT id)
{
    // The radio id becomes an index: 1031 - 1030 = 1, the blue motion brush.
    m_brush = static_cast<int>(id - IDC_SCHEDULE_CONTINUE);
    m_grid.SetPaintColour(kBrushColours[m_brush]);
}

void CFrmSetupSchedule::OnReset()
{
    if (!m_tree.GetSelectedItem())
        return;
    m_logic.ResetShown();
    // The logic clears the model directly, so the control has to be told to redraw.
    m_grid.Invalidate(FALSE);
    UpdateData(FALSE);
}

void CFrmSetupSchedule::OnResetAll()
{
    m_logic.ResetAll();
    m_grid.Invalidate(FALSE);
    UpdateData(FALSE);
}

void CFrmSetupSchedule::OnApplyAll()
{
    // The seconds come from the slider positions, not from the shown camera's record.
    m_logic.ApplyAll(m_preSlider.GetPos(), m_postSlider.GetPos());
    UpdateData(FALSE);
}

void CFrmSetupSchedule::OnSetHoliday()
{
    CDlgHoliday dlg(m_host);
    ConfigWorkingCopy& copy = m_host->WorkingCopy();
    dlg.m_holidays = copy.Holidays;
    // The working copy takes the dialog's holidays only on OK; any other way out skips the
    // assignment.
    if (dlg.DoModal() == IDOK)
        copy.Holidays = dlg.m_holidays;
}

// The returned brushes are members because Windows goes on using them after the call and does not
// delete them. Sliders ask for their background through CTLCOLOR_STATIC too, so they get the same
// brush as the labels.
HBRUSH CFrmSetupSchedule::OnCtlColor(CDC* dc, CWnd* wnd, UINT type)
{
    if (type == CTLCOLOR_DLG)
        return m_background;
    if (type == CTLCOLOR_STATIC) {
        dc->SetBkMode(TRANSPARENT);
        return m_staticBrush;
    }
    return CFormView::OnCtlColor(dc, wnd, type);
}

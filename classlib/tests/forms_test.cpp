// Form views from dialog templates, data exchange, and the list, slider,
// list box and tool-tip controls under Wine.
#include "classlib/classlib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// kRadioA to kRadioC span three consecutive IDs; the one between has no name and is written
// kRadioA + 1. The values have to match the dialog template that kTemplate names.
enum {
    kTemplate = 100,
    kRadioA = 1001,
    kRadioC = 1003,
    kCheck = 1004,
    kEdit = 1005,
    kSlider = 1006,
    kList = 1007,
    kReport = 1008
};

class Form : public CFormView {
public:
    Form() : CFormView(kTemplate) {}
    int radio = 0;
    int check = 0;
    CString text;
    int initialUpdates = 0;
    void OnInitialUpdate() override
    {
        ++initialUpdates;
        CFormView::OnInitialUpdate();
    }

protected:
    // One function serves both directions: UpdateData(FALSE) shows the members, UpdateData(TRUE)
    // reads them back. DDX_Radio takes the first button of the group and works with a position
    // counted from zero, so kRadioC is 2 and no checked button is -1.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Radio(dx, kRadioA, radio);
        DDX_Check(dx, kCheck, check);
        DDX_Text(dx, kEdit, text);
    }
};

struct Forms : ::testing::Test {
    CWnd top;
    // Declared after top, so it is destroyed first, while its parent object still exists.
    Form form;
    void SetUp() override
    {
        // The template holds common controls, among them a slider and a report list. Their classes
        // must be registered before form.Create, or the dialog cannot be made.
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&icc);
        ASSERT_TRUE(top.CreateEx(0, nullptr, "forms", WS_POPUP | WS_VISIBLE, CRect(0, 0, 600, 400), nullptr, 0));
        ASSERT_TRUE(form.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 20, 510, 370), &top, 134));
        // No frame is there to send the first update, so the fixture does it. The count of 1
        // checked below shows that Create did not.
        form.OnInitialUpdate();
    }
    int Checked(int id) const { return static_cast<int>(::SendDlgItemMessageA(form.m_hWnd, id, BM_GETCHECK, 0, 0)); }
};

TEST_F(Forms, AFormIsAChildOfItsOwnerWithTheGivenIdAndPlace)
{
    EXPECT_EQ(::GetParent(form.m_hWnd), top.m_hWnd);
    EXPECT_EQ(form.GetDlgCtrlID(), 134);
    EXPECT_TRUE(form.GetStyle() & WS_CHILD);
    EXPECT_FALSE(form.GetStyle() & WS_CAPTION) << "the template's frame is dropped";
    CRect r;
    form.GetWindowRect(&r);
    top.ScreenToClient(&r);
    EXPECT_EQ(r, CRect(10, 20, 510, 370));
    EXPECT_TRUE(form.IsWindowVisible());
    EXPECT_EQ(CWnd::FromHandlePermanent(form.m_hWnd), &form);
    EXPECT_EQ(form.initialUpdates, 1);
    EXPECT_NE(form.GetDlgItem(kReport), nullptr);
}

TEST_F(Forms, DataExchangeShowsMembersAndReadsControlsBack)
{
    form.radio = 2;  // the hidden radio
    form.check = BST_CHECKED;
    form.text = "100% of it";
    form.UpdateData(FALSE);
    EXPECT_EQ(Checked(kRadioA), BST_UNCHECKED);
    EXPECT_EQ(Checked(kRadioA + 1), BST_UNCHECKED);
    EXPECT_EQ(Checked(kRadioC), BST_CHECKED);
    EXPECT_EQ(Checked(kCheck), BST_CHECKED);

    ::SendDlgItemMessageA(form.m_hWnd, kRadioC, BM_SETCHECK, BST_UNCHECKED, 0);
    ::SendDlgItemMessageA(form.m_hWnd, kRadioA + 1, BM_SETCHECK, BST_CHECKED, 0);
    ::SendDlgItemMessageA(form.m_hWnd, kCheck, BM_SETCHECK, BST_UNCHECKED, 0);
    ::SetDlgItemTextA(form.m_hWnd, kEdit, "typed");
    // BM_SETCHECK changes one button and leaves the rest of the group alone, which is why kRadioC
    // was cleared by hand before its neighbour was checked.
    form.UpdateData(TRUE);
    EXPECT_EQ(form.radio, 1);
    EXPECT_EQ(form.check, BST_UNCHECKED);
    EXPECT_EQ(form.text, "typed");

    ::SendDlgItemMessageA(form.m_hWnd, kRadioA + 1, BM_SETCHECK, BST_UNCHECKED, 0);
    form.UpdateData(TRUE);
    EXPECT_EQ(form.radio, -1) << "no radio checked";
}

TEST_F(Forms, SliderKeepsItsRangeAndPosition)
{
    CSliderCtrl slider;
    // Attaches to the control the template made. UnsubclassWindow at the end lets go before the
    // local object dies, and the window stays with the form.
    ASSERT_TRUE(slider.SubclassDlgItem(kSlider, &form));
    slider.SetRange(10, 20, TRUE);
    EXPECT_EQ(slider.GetRangeMin(), 10);
    EXPECT_EQ(slider.GetRangeMax(), 20);
    slider.SetPos(15);
    EXPECT_EQ(slider.GetPos(), 15);
    slider.SetPos(99);
    EXPECT_EQ(slider.GetPos(), 20);
    CRect channel, thumb;
    slider.GetChannelRect(&channel);
    slider.GetThumbRect(&thumb);
    EXPECT_GT(channel.Width(), 0);
    // At the top of the range the thumb sits at the right end of the channel, with its middle at
    // most one thumb width from the edge.
    EXPECT_GE(thumb.CenterPoint().x, channel.right - thumb.Width());
    slider.UnsubclassWindow();
}

TEST_F(Forms, ListBoxFindsByPrefixIgnoringCase)
{
    CListBox list;
    ASSERT_TRUE(list.SubclassDlgItem(kList, &form));
    for (const char* s : {"2009-05", "2009-05-05", "Alpha", "2010"})
        list.AddString(s);
    EXPECT_EQ(list.GetCount(), 4);
    // The search starts at the top and takes the first match: "2009-05" fits rows 0 and 1 and
    // gives 0. The expected rows also need the list to keep the order of insertion.
    EXPECT_EQ(list.FindString(-1, "2009-05"), 0);
    EXPECT_EQ(list.FindString(-1, "2009-05-0"), 1);
    EXPECT_EQ(list.FindString(-1, "aLP"), 2);
    EXPECT_EQ(list.FindString(-1, "2011"), LB_ERR);
    EXPECT_EQ(list.FindStringExact(-1, "2009-05-05"), 1);
    EXPECT_EQ(list.GetText(3), "2010");
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    list.SetCurSel(1);
    list.DeleteString(list.GetCurSel());
    EXPECT_EQ(list.GetText(1), "Alpha");
    list.UnsubclassWindow();
}

TEST_F(Forms, ReportListHitsAndRectanglesOfSubItemsAgree)
{
    CListCtrl list;
    ASSERT_TRUE(list.SubclassDlgItem(kReport, &form));
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    EXPECT_TRUE(list.GetExtendedStyle() & LVS_EX_GRIDLINES);
    // Widths of 40, 50, 60 and 70 differ, so a rectangle taken from the wrong column is noticed.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(list.InsertColumn(c, c ? "col" : "", LVCFMT_CENTER, 40 + 10 * c), c);
    EXPECT_NE(list.GetHeaderCtrl(), nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.InsertItem(i, ("row " + std::to_string(i)).c_str()), i);
        list.SetItemText(i, 2, ("cell " + std::to_string(i)).c_str());
        list.SetItemData(i, 100 + i);
    }
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(1, 2), "cell 1");
    EXPECT_EQ(list.GetItemText(2, 0), "row 2");
    EXPECT_EQ(list.GetItemData(2), 102u);
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 4; ++c) {
            CRect r;
            ASSERT_TRUE(list.GetSubItemRect(i, c, LVIR_BOUNDS, r));
            // Column 0 must give its own 40 pixels. The plain list view message answers with the
            // whole row for that column when asked for LVIR_BOUNDS, so the wrapper has to narrow
            // it.
            EXPECT_EQ(r.Width(), 40 + 10 * c) << "row " << i << " column " << c;
            LVHITTESTINFO hit{};
            hit.pt = r.CenterPoint();
            EXPECT_EQ(list.SubItemHitTest(&hit), i);
            EXPECT_EQ(hit.iItem, i);
            EXPECT_EQ(hit.iSubItem, c);
        }
    }
    list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    list.UnsubclassWindow();
}

TEST_F(Forms, ToolTipsKeepTheirTextsAsGiven)
{
    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&form));
    CWnd* check = form.GetDlgItem(kCheck);
    CWnd* edit = form.GetDlgItem(kEdit);
    // Placeholders in the text must come back from GetText unexpanded. Each tip is looked up by
    // its control, so the second text must not disturb the first.
    ASSERT_TRUE(tips.AddTool(check, "100% %s %d"));
    ASSERT_TRUE(tips.AddTool(edit, "Save Configuration"));
    EXPECT_EQ(tips.GetToolCount(), 2);
    EXPECT_EQ(tips.GetText(check), "100% %s %d");
    EXPECT_EQ(tips.GetText(edit), "Save Configuration");
}

}  // namespace

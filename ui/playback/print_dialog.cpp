/*
 * Lays out the pictures of the marked cells on pages and draws them through DrawPage and
 * DrawFooter, which serve both the preview window and the printer. Both draw the page in
 * m_current, on the paper in m_paper, so Print steps m_current through the pages and OnPrint puts
 * it back after a failure. Page steps and layout changes go through Refresh, which recounts the
 * pages, sets the buttons and invalidates the preview. Print Setup leaves a printer context in
 * m_printer that the dialog owns for one print run; without it the default printer is used.
 */
#include "print_dialog.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr UINT kPreviewId = 1300;
// Client pixels from the top: y 24 still drags, y 25 does not.
constexpr int kDragBand = 25;

// The eight positions one unit around the point in black, then the point
// in white: light text that stays readable on any picture.
void OutlinedText(CDC* dc, int x, int y, const std::string& text)
{
    // The offsets are logical units, 0.1 mm on a mapped page. Alignment and background mode are
    // the caller's; an opaque background would wipe out the outline.
    dc->SetTextColor(RGB(0, 0, 0));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy)
                ::TextOutA(dc->m_hDC, x + dx, y + dy, text.c_str(), static_cast<int>(text.size()));
    dc->SetTextColor(RGB(255, 255, 255));
    ::TextOutA(dc->m_hDC, x, y, text.c_str(), static_cast<int>(text.size()));
}

// Page units onto the middle nine tenths of the output.
void MapPage(CDC* dc, const PaperMm& paper, int width, int height)
{
    // The window extent is the paper in 0.1 mm, 2100 x 2970 for A4 upright, so drawing code needs
    // no device pixels. The mapping mode has to be set first, since the extents are ignored in the
    // fixed modes.
    const PageViewport v = PageViewportOf(width, height);
    dc->SetMapMode(MM_ANISOTROPIC);
    dc->SetWindowExt(paper.width * 10, paper.length * 10);
    dc->SetViewportExt(v.width, v.height);
    dc->SetViewportOrg(v.x, v.y);
}

void FramePreview(CDC* dc, const CRect& client)
{
    CBrush white(RGB(255, 255, 255)), black(RGB(0, 0, 0));
    dc->FillRect(&client, &white);
    ::FrameRect(dc->m_hDC, &client, black);
}

}  // namespace

// ---------------------------------------------------------------- PrintPreviewWnd

BEGIN_MESSAGE_MAP(PrintPreviewWnd, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL PrintPreviewWnd::Create(CDlgPrint* owner, const RECT& rect, UINT id)
{
    // Set before the window exists, so that the first paint already finds its owner.
    m_owner = owner;
    const char* cls = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW),
                                          reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    return CWnd::Create(cls, "", WS_CHILD | WS_VISIBLE, rect, owner, id);
}

void PrintPreviewWnd::OnPaint()
{
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    FramePreview(&dc, c);
    if (!m_owner)
        return;
    // An empty client area falls back to the A4 proportions, which keeps zero sizes out of the
    // page mapping.
    const int w = c.Width() > 0 ? c.Width() : 210, h = c.Height() > 0 ? c.Height() : 297;
    m_owner->DrawPage(&dc, w, h);
    m_owner->DrawFooter(&dc, w, h);
}

// ---------------------------------------------------------------- CDlgPrint

BEGIN_MESSAGE_MAP(CDlgPrint, SkinFramedDialog)
    ON_WM_PAINT()
    ON_WM_NCHITTEST()
    ON_BN_CLICKED(IDC_PRINT_PRINT, OnPrint)
    ON_BN_CLICKED(IDC_PRINT_SETUP, OnPrintSetup)
    ON_BN_CLICKED(IDC_PRINT_PREV, OnPrevious)
    ON_BN_CLICKED(IDC_PRINT_NEXT, OnNext)
    ON_COMMAND_RANGE(IDC_PRINT_2X4, IDC_PRINT_4X8, OnLayout)
    ON_COMMAND_RANGE(IDC_PRINT_1X1, IDC_PRINT_4X4, OnHiddenLayout)
END_MESSAGE_MAP()

CDlgPrint::CDlgPrint(PrintSources* sources, PrintFrame* frame)
    : SkinFramedDialog(IDD_PRINT), m_sources(sources), m_frame(frame)
{
}

CDlgPrint::~CDlgPrint()
{
    // Frees the context of a Print Setup that was not followed by a print run.
    ReleasePrinter();
    delete[] m_buffer;
}

void CDlgPrint::MarkCell(int cell)
{
    // Cells outside 0..15 are ignored, and marking a cell twice prints it once.
    if (cell >= 0 && cell < 16)
        m_marks[cell] = true;
}

std::string CDlgPrint::Text(const char* section, const char* key, const char* def) const
{
    return SkinText(section, key, def).str();
}

std::vector<int> CDlgPrint::MarkedCells() const
{
    // In ascending cell order, whatever the order of marking; this is the order the page layout
    // receives.
    std::vector<int> cells;
    for (int c = 0; c < 16; ++c)
        if (m_marks[c])
            cells.push_back(c);
    return cells;
}

BOOL CDlgPrint::OnInitDialog()
{
    SkinFramedDialog::OnInitDialog();
    // A provisional size; PlacePreview fits it to the paper below.
    m_preview.Create(this, CRect(0, 0, 242, 348), kPreviewId);
    SetWindowText(Text("Print", "Title", "Print").c_str());
    m_print.SubclassDlgItem(IDC_PRINT_PRINT, this);
    m_setup.SubclassDlgItem(IDC_PRINT_SETUP, this);
    m_previous.SubclassDlgItem(IDC_PRINT_PREV, this);
    m_next.SubclassDlgItem(IDC_PRINT_NEXT, this);
    m_print.SetWindowText(Text("Print", "Print", "Print").c_str());
    m_setup.SetWindowText(Text("Print", "PrintSetup", "Print Setup").c_str());
    m_previous.SetWindowText(Text("Print", "PrevPage", "Prev").c_str());
    m_next.SetWindowText(Text("Print", "NextPage", "Next").c_str());

    // The paper of the default printer; without one, A4 and no printing.
    PRINTDLGA pd{};
    CWinApp* app = AfxGetApp();
    bool printer = false;
    if (app && app->GetPrinterDeviceDefaults(&pd) && pd.hDevMode) {
        // The handle belongs to the application, so it is unlocked here but not freed.
        if (auto* dm = static_cast<DEVMODEA*>(::GlobalLock(pd.hDevMode))) {
            m_paper = PaperOfCode(dm->dmPaperSize, dm->dmOrientation);
            ::GlobalUnlock(pd.hDevMode);
            printer = true;
        }
    }
    if (!printer) {
        m_paper = PaperMm{210, 297};
        m_print.EnableWindow(FALSE);
        m_setup.EnableWindow(FALSE);
    }
    PlacePreview(220, 328);

    // The same order as the arrays in OnLayout, because m_layouts is indexed by both.
    const UINT shown[3] = {IDC_PRINT_1X2, IDC_PRINT_2X4, IDC_PRINT_4X8};
    for (int i = 0; i < 3; ++i) {
        m_layouts[i].SubclassDlgItem(shown[i], this);
        m_layouts[i].SetCheck(BST_UNCHECKED);  // none shows pressed, the layout is "2X4" all the same
        m_layouts[i].ShowWindow(SW_SHOW);
    }
    // These buttons exist in the dialog but are not offered; their command handler does nothing.
    for (UINT hidden : {IDC_PRINT_1X1, IDC_PRINT_2X2, IDC_PRINT_4X4})
        if (HWND h = ::GetDlgItem(m_hWnd, static_cast<int>(hidden)))
            ::ShowWindow(h, SW_HIDE);
    // One buffer for the life of the dialog: DrawPage converts each picture into it and draws it
    // before the next one overwrites it.
    m_buffer = new uint8_t[kPrintBufferBytes];
    Refresh();
    return TRUE;
}

void CDlgPrint::PlacePreview(int centreX, int centreY)
{
    // A preview 242 wide centred on x 220 starts at 220 - 121 = 99. Centring keeps it in place
    // when the paper turns or changes size.
    const PixelSize s = PreviewSizeOf(m_paper);
    m_preview.MoveWindow(centreX - s.width / 2, centreY - s.height / 2, s.width, s.height);
}

LRESULT CDlgPrint::OnNcHitTest(CPoint p)
{
    // Only the band across the top drags the dialog.
    LRESULT hit = Default();
    // Borders and other non-client parts keep their own meaning.
    if (hit != HTCLIENT)
        return hit;
    // The hit-test point comes in screen coordinates, while the band is measured in the client
    // area. Answering HTCAPTION makes Windows move the dialog as if by its title bar.
    CPoint c = p;
    ScreenToClient(&c);
    return c.y < kDragBand ? HTCAPTION : HTCLIENT;
}

void CDlgPrint::UpdatePages()
{
    // Depends on the marks and the grid, so it is counted again instead of being kept up to date
    // elsewhere.
    m_pages = PrintPageCount(static_cast<int>(MarkedCells().size()), m_grid);
    bool previous = false, next = false;
    PrintPageButtons(m_pages, m_current, &previous, &next);
    // A button that goes off while it has the focus hands it to the
    // dialog, so that the keyboard keeps working.
    const HWND focus = ::GetFocus();
    // Tested before the buttons are disabled, while the focus is still on the one going off.
    if ((focus == m_previous.m_hWnd && !previous) || (focus == m_next.m_hWnd && !next))
        ::SetFocus(m_hWnd);
    m_previous.EnableWindow(previous);
    m_next.EnableWindow(next);
}

void CDlgPrint::Refresh()
{
    UpdatePages();
    m_preview.Invalidate();
    char b[32];
    // With nothing marked the count is 0 and the line still reads "1/1".
    std::snprintf(b, sizeof b, "%d/%d", m_current, m_pages ? m_pages : 1);
    ShowStatus(b);
}

void CDlgPrint::ShowStatus(const std::string& text)
{
    // Kept for OnPaint to draw again. It is also drawn at once, because Print's loop handles no
    // messages and a mere invalidation would not show the progress until the end.
    m_status = text;
    CClientDC dc(this);
    DrawStatus(&dc);
}

void CDlgPrint::DrawStatus(CDC* dc)
{
    CRect box(200, 520, 350, 540);
    // Clears the previous text, which may have been longer.
    dc->FillSolidRect(&box, RGB(0x81, 0x81, 0x81));
    CFont font;
    font.CreateFont(15 - m_frame->FontAdjust(), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
    CFont* old = dc->SelectObject(&font);
    const UINT align = dc->SetTextAlign(TA_CENTER | TA_TOP);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0, 0, 0));
    ::TextOutA(dc->m_hDC, 273, 522, m_status.c_str(), static_cast<int>(m_status.size()));
    dc->SetTextAlign(align);
    // The local font must be out of the context before it is destroyed.
    if (old)
        dc->SelectObject(old);
}

void CDlgPrint::OnPaint()
{
    SkinFramedDialog::OnPaint();  // validates the client area
    // A second CPaintDC would have nothing left to paint after the base class validated the area,
    // so the status goes through a client context.
    CClientDC dc(this);
    DrawStatus(&dc);
}

void CDlgPrint::DrawPage(CDC* dc, int width, int height)
{
    // RestoreDC undoes the mapping, colours and alignment and also takes the local font and pen
    // out of the context before they are destroyed. DrawFooter then starts from the caller's
    // state.
    const int saved = dc->SaveDC();
    MapPage(dc, m_paper, width, height);
    const int pageWidth = m_paper.width * 10, pageLength = m_paper.length * 10;
    CFont font;
    // The caption shrinks with the number of columns: two across with an adjustment of 2 gives 60
    // / 2 - 2 = 28 units, 2.8 mm.
    font.CreateFont(60 / m_grid.across - m_frame->FontAdjust(), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, nullptr);
    CPen pen(PS_SOLID, 0, RGB(0, 0, 0));
    dc->SelectObject(&font);
    dc->SelectObject(&pen);
    dc->SetBkMode(TRANSPARENT);
    // Shrinking drops surplus lines; the default mode would combine their pixels and spoil the
    // colours of a picture.
    dc->SetStretchBltMode(COLORONCOLOR);
    // Lets the layout ask which marked cells have a playback slot at the moment.
    auto hasSlot = [this](int cell) { return m_sources->SlotOfCell(cell) >= 0; };
    for (const PrintPlace& place : LayoutPrintPage(MarkedCells(), hasSlot, m_grid, m_current, pageWidth, pageLength)) {
        PrintPicture picture;
        PixelSize size;
        const int slot = m_sources->SlotOfCell(place.cell);
        // The steps run in this order and stop at the first that fails. The cell's place then
        // stays blank, without captions, and the rest of the page is still drawn.
        if (!m_buffer || !m_sources->SlotPicture(slot, &picture) || !ConvertPrintPicture(picture, m_buffer, &size))
            continue;
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
        bmi.bmiHeader.biWidth = size.width;
        // A positive height declares the rows bottom-up, so ConvertPrintPicture has to write the
        // last row of the picture first.
        bmi.bmiHeader.biHeight = size.height;  // bottom-up
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 24;
        bmi.bmiHeader.biCompression = BI_RGB;
        const PaperRect& r = place.rect;
        dc->StretchDIBits(r.x, r.y, r.width, r.height, 0, 0, size.width, size.height, m_buffer, &bmi, DIB_RGB_COLORS,
                          SRCCOPY);
        // Right and bottom alignment makes the point the end of the text: a picture at x 100, 900
        // wide, has its time ending at 988, 1.2 mm inside the edge. The name hangs from the
        // opposite corner.
        dc->SetTextAlign(TA_RIGHT | TA_BOTTOM);
        OutlinedText(dc, r.x + r.width - 12, r.y + r.height - 7, PrintCaptionTime(picture.time, picture.milliseconds));
        dc->SetTextAlign(TA_LEFT | TA_TOP);
        OutlinedText(dc, r.x + 12, r.y + 7, m_sources->CameraName(place.cell));
    }
    dc->RestoreDC(saved);
}

void CDlgPrint::DrawFooter(CDC* dc, int width, int height)
{
    const int saved = dc->SaveDC();
    MapPage(dc, m_paper, width, height);
    const int pageWidth = m_paper.width * 10, pageLength = m_paper.length * 10;
    CFont font;
    font.CreateFont(27, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH, nullptr);
    dc->SelectObject(&font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0, 0, 0));
    char page[128];
    std::snprintf(page, sizeof page, "%s : %d", Text("General", "Page", "Page").c_str(), m_current);
    // The footer stands 50 units, 5 mm, below the page area: at 3020 on upright A4, where the area
    // ends at 2970. There is room because MapPage leaves a margin around it.
    dc->SetTextAlign(TA_CENTER | TA_BOTTOM);
    ::TextOutA(dc->m_hDC, pageWidth / 2, pageLength + 50, page, static_cast<int>(std::strlen(page)));
    const std::string copyright = Text("General", "Msg_PrintCopyright", "Copyright (C) Zarvo. All rights reserved.");
    // A language file can leave the line out with an empty text.
    if (!copyright.empty()) {
        dc->SetTextAlign(TA_RIGHT | TA_BOTTOM);
        ::TextOutA(dc->m_hDC, pageWidth, pageLength + 50, copyright.c_str(), static_cast<int>(copyright.size()));
    }
    dc->RestoreDC(saved);
}

bool CDlgPrint::Print(int copies, HDC printer)
{
    if (MarkedCells().empty()) {
        m_frame->ShowMessageBox(Text("Playback", "Msg_SelPrintCam", "Select Print Channel, Please!"));
        return false;
    }
    // The loop below runs to m_pages, so the count has to match the present marks and grid.
    UpdatePages();
    // Owns the default printer's context when the caller passes none, and deletes it on return. A
    // context passed in stays the caller's.
    CDC own;
    std::string docName = Text("General", "Printing", "Printing");
    if (!printer) {
        CWinApp* app = AfxGetApp();
        if (!app || !app->CreatePrinterDC(own)) {
            m_frame->ShowMessageBox(Text("Playback", "Msg_PrinterErr", "Printer Error!"));
            return false;
        }
        printer = own.m_hDC;
        docName = Text("General", "ProductName", "Zarvo View") + " - " + docName;
    }
    // Only a temporary wrapper; it does not take over the handle.
    CDC* dc = CDC::FromHandle(printer);
    // Size of the paper in printer dots, from its size in 0.1 mm and the printer's dots per inch
    // on each axis.
    const PixelSize out = PrinterOutputSize(m_paper.width * 10, m_paper.length * 10, dc->GetDeviceCaps(LOGPIXELSX),
                                            dc->GetDeviceCaps(LOGPIXELSY));
    // Every step the printer refuses ends the document and is told: the
    // dialog stays open, nothing pretends the pages were printed.
    bool ok = dc->StartDoc(docName.c_str()) > 0;
    for (int page = 1; ok && page <= m_pages; ++page) {
        // DrawPage and DrawFooter take the page from here. It stays at the last page tried, so a
        // caller that keeps the dialog open has to restore it.
        m_current = page;
        char status[160];
        std::snprintf(status, sizeof status, "%s %d/%d", Text("General", "Msg_Printing", "Printing...").c_str(), page,
                      m_pages);
        ShowStatus(status);
        // Copies repeat inside the page loop: two copies of three pages come out as 1 1 2 2 3 3.
        // Collated copies need one call for each copy.
        for (int c = 0; ok && c < copies; ++c) {
            ok = dc->StartPage() > 0;
            if (!ok)
                break;
            DrawPage(dc, out.width, out.height);
            DrawFooter(dc, out.width, out.height);
            ok = dc->EndPage() > 0;
        }
    }
    // EndDoc hands over a complete document only; after a refused step the job is dropped.
    if (ok)
        ok = dc->EndDoc() > 0;
    else
        dc->AbortDoc();
    if (!ok)
        m_frame->ShowMessageBox(Text("Playback", "Msg_PrinterErr", "Printer Error!"));
    return ok;
}

void CDlgPrint::ReleasePrinter()
{
    // Clearing the handle makes a second call harmless, which the destructor relies on after
    // OnPrint has released it.
    if (m_printer)
        ::DeleteDC(m_printer);
    m_printer = nullptr;
}

void CDlgPrint::OnPrint()
{
    // Print moves m_current, so the page being viewed is kept for the case that printing fails.
    const int current = m_current;
    bool ok;
    if (m_printer) {
        // Three collated copies run as three documents with each page once; uncollated, as one
        // document with each page three times.
        const PrintRunPlan plan = PlanPrintRun(m_copies, m_collate);
        ok = true;
        // A document that fails stops the remaining ones.
        for (int d = 0; ok && d < plan.documents; ++d)
            ok = Print(plan.copiesPerPage, m_printer);
        // Released on failure too, so a context serves one run.
        ReleasePrinter();
    } else {
        ok = Print(1, nullptr);
    }
    if (ok) {
        EndDialog(IDOK);
        return;
    }
    // Print may have recounted the pages, so the old page is taken only if it still exists.
    m_current = current <= m_pages ? current : 1;
    Refresh();
}

void CDlgPrint::OnPrintSetup()
{
    // PD_RETURNDC makes the system dialog create a printer context, which this code then has to
    // delete itself.
    CPrintDialog dialog(FALSE,
                        PD_ALLPAGES | PD_USEDEVMODECOPIESANDCOLLATE | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE |
                            PD_NOSELECTION | PD_RETURNDC,
                        this);
    if (dialog.DoModal() != IDOK)
        return;
    HDC dc = dialog.GetPrinterDC();
    DEVMODEA* dm = dialog.GetDevMode();
    // Both are needed. If either is missing, the earlier printer, copies and paper stay as they
    // were.
    if (!dc || !dm) {
        if (dc)
            ::DeleteDC(dc);
        return;
    }
    // Copies and collation are the program's own (one document per copy
    // when collated): the printer is told one copy, never both multiply.
    m_copies = (dm->dmFields & DM_COPIES) && dm->dmCopies > 0 ? dm->dmCopies : 1;
    // dmFields says which members the driver filled in; a value without its flag is not used.
    m_collate = (dm->dmFields & DM_COLLATE) && dm->dmCollate == DMCOLLATE_TRUE;
    // A driver keeps private data behind the public structure, so the copy spans dmSize +
    // dmDriverExtra bytes. Editing the copy leaves the dialog's own settings as chosen.
    std::vector<uint8_t> single(reinterpret_cast<const uint8_t*>(dm),
                                reinterpret_cast<const uint8_t*>(dm) + dm->dmSize + dm->dmDriverExtra);
    auto* one = reinterpret_cast<DEVMODEA*>(single.data());
    one->dmCopies = 1;
    one->dmCollate = DMCOLLATE_FALSE;
    // The flags make the driver take notice of the two values just set.
    one->dmFields |= DM_COPIES | DM_COLLATE;
    ::ResetDCA(dc, one);
    // Frees the context of an earlier setup before its handle is overwritten.
    ReleasePrinter();
    m_printer = dc;
    const PaperMm paper = PaperOfCode(dm->dmPaperSize, dm->dmOrientation);
    // The page count does not depend on the paper, so with the same paper nothing shown changes.
    if (paper == m_paper)
        return;
    m_paper = paper;
    PlacePreview(276, 338);
    m_preview.Invalidate();
}

void CDlgPrint::OnPrevious()
{
    // Checked here as well as by disabling the button, so the page stays at 1 or above.
    if (m_current > 1)
        --m_current;
    Refresh();
}

void CDlgPrint::OnNext()
{
    if (m_current < m_pages)
        ++m_current;
    Refresh();
}

void CDlgPrint::OnLayout(UINT id)
{
    // Parallel arrays: entry i of both belongs to m_layouts[i].
    const UINT ids[3] = {IDC_PRINT_1X2, IDC_PRINT_2X4, IDC_PRINT_4X8};
    const PrintGrid grids[3] = {kGrid1x2, kGrid2x4, kGrid4x8};
    for (int i = 0; i < 3; ++i) {
        // Setting all three makes the check boxes act as one choice; clicking the pressed one
        // again leaves it pressed.
        m_layouts[i].SetCheck(ids[i] == id ? BST_CHECKED : BST_UNCHECKED);
        if (ids[i] == id)
            m_grid = grids[i];
    }
    // Another grid puts other cells on each page and may give fewer pages, so the old page number
    // means nothing now.
    m_current = 1;
    Refresh();
}

// CDlgPrint: prints the pictures the marked playback cells show, several
// to a page ("1X2", "2X4" or "4X8"), each with its time and its camera's
// name, a page number and a copyright line under every page; a preview of
// the current page (PrintPreviewWnd), page stepping, the system's print
// dialog for printer, copies, collation and paper, and printing. The same
// drawing, in paper units of 0.1 mm, serves the preview and the printer.
// The arithmetic is print_layout.h's.
//
// The search panel's frame (SearchPanelFrame::RunPrintDialog) makes it on
// its stack with the sources and itself, marks the cells and calls DoModal.
// User-interface thread only.
#pragma once

#include "classlib/classlib.h"
#include "mainwindow/skin/skin_controls.h"
#include "mainwindow/skin/skin_dialogs.h"
#include "print_layout.h"

#include <string>
#include <vector>

enum : UINT {
    IDD_PRINT = 162,
    IDC_PRINT_PRINT = 1279,
    IDC_PRINT_PREV = 1280,
    IDC_PRINT_NEXT = 1281,
    IDC_PRINT_SETUP = 1282,
    IDC_PRINT_1X1 = 1286,
    IDC_PRINT_2X2 = 1287,
    IDC_PRINT_4X4 = 1288,
    IDC_PRINT_2X4 = 1289,
    IDC_PRINT_1X2 = 1290,
    IDC_PRINT_4X8 = 1291,
};

// What the page drawing reads of the playback and the video display.
class PrintSources {
public:
    virtual ~PrintSources() = default;
    // The playback slot 0..15 that shows display cell 0..15 (the stream
    // controller's slot of the cell's store), -1 when none does.
    virtual int SlotOfCell(int cell) = 0;
    // A copy of the slot's last presented picture; false when it has none.
    virtual bool SlotPicture(int slot, PrintPicture* out) = 0;
    // The camera name of the recording store the cell shows, "" for none.
    virtual std::string CameraName(int cell) = 0;
};

// The main frame and the language as the print dialog uses them.
class PrintFrame {
public:
    virtual ~PrintFrame() = default;
    // A modal box with OK only and no time-out; returns once it is closed.
    virtual void ShowMessageBox(const std::string& text) = 0;
    // The font adjustment of the language file: 4 for the Korean, Chinese
    // and Japanese files, 2 otherwise.
    virtual int FontAdjust() = 0;
};

class CDlgPrint;

// The preview: the dialog's current page drawn into its client area.
class PrintPreviewWnd : public CWnd {
public:
    BOOL Create(CDlgPrint* owner, const RECT& rect, UINT id);

protected:
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    CDlgPrint* m_owner = nullptr;
};

class CDlgPrint : public SkinFramedDialog {
public:
    CDlgPrint(PrintSources* sources, PrintFrame* frame);
    ~CDlgPrint() override;

    // Before DoModal: the display cells 0..15 to print.
    void MarkCell(int cell);
    // Prints every page, each `copies` times, as one document on `printer`
    // (the dialog's own context made from the default printer when null,
    // released at the end). False, told, when nothing is marked or the
    // printer fails.
    bool Print(int copies, HDC printer);
    // The current page and its footer on an output of width x height
    // device pixels.
    void DrawPage(CDC* dc, int width, int height);
    void DrawFooter(CDC* dc, int width, int height);

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg LRESULT OnNcHitTest(CPoint p);
    afx_msg void OnPrint();
    afx_msg void OnPrintSetup();
    afx_msg void OnPrevious();
    afx_msg void OnNext();
    afx_msg void OnLayout(UINT id);
    afx_msg void OnHiddenLayout(UINT) {}
    DECLARE_MESSAGE_MAP()

private:
    std::vector<int> MarkedCells() const;
    void UpdatePages();
    void Refresh();
    void PlacePreview(int centreX, int centreY);
    void ShowStatus(const std::string& text);
    void DrawStatus(CDC* dc);
    void ReleasePrinter();
    std::string Text(const char* section, const char* key, const char* def) const;

    PrintSources* m_sources;
    PrintFrame* m_frame;
    PrintPreviewWnd m_preview;
    uint8_t* m_buffer = nullptr;  // one picture as a 24-bit DIB
    PaperMm m_paper;
    PrintGrid m_grid = kGrid2x4;
    HDC m_printer = nullptr;  // from Print Setup
    int m_copies = 1;
    bool m_collate = false;
    int m_pages = 0;
    int m_current = 1;
    bool m_marks[16] = {};
    std::string m_status;
    TextButton m_print, m_setup, m_previous, m_next;
    CButton m_layouts[3];  // 1X2, 2X4, 4X8: push-like check boxes
};

// A small class-library program that exercises the whole display chain:
// a borderless 1024 x 768 frame painted by GDI, a DirectDraw system-memory
// surface blitted to the primary surface, a timer, mouse and keyboard input.
// The GUI smoke test drives it and reads the screen.
//
// Screen layout (client = screen, the frame sits at 0,0):
//   background RGB(16,32,48); red 100,100-300,200; green 300,100-500,200;
//   "Lumivex" in Arial 13 px bold at 100,300 and regular at 100,340, white;
//   DirectDraw block 256 x 128 at 600,100: left half blue, right half orange;
//   timer marker 100,500-200,560: black until the fifth tick, then magenta;
//   a click paints a 10 x 10 cyan square centred on the point.
// Escape closes the frame; the exit code is 0 only when the frame object
// was deleted after its window and the timer had fired.
#define INITGUID
#include "classlib/classlib.h"

#include <ddraw.h>

namespace {

bool g_frameDeleted = false;
int g_ticks = 0;

const COLORREF kBackground = RGB(16, 32, 48);
const COLORREF kMarkerOn = RGB(255, 0, 255);
const int kBlockW = 256, kBlockH = 128;

// The timer lives in a base class so that its handler is found by walking
// up to the base class's message map.
class TickingFrame : public CFrameWnd {
protected:
    afx_msg void OnTimer(UINT_PTR id);
    virtual void OnFifthTick() = 0;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TickingFrame, CFrameWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

void TickingFrame::OnTimer(UINT_PTR id)
{
    if (id != 7)
        return;
    if (++g_ticks == 5) {
        KillTimer(7);
        OnFifthTick();
    }
}

class SmokeFrame : public TickingFrame {
public:
    ~SmokeFrame() override;

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc) { return TRUE; }
    afx_msg void OnLButtonDown(UINT flags, CPoint p);
    afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnDestroy();
    void OnFifthTick() override { InvalidateRect(&kMarker, FALSE); }
    DECLARE_MESSAGE_MAP()

private:
    static const CRect kMarker;
    bool MakeSurfaces();
    void BlitBlock();

    IDirectDraw7* m_dd = nullptr;
    IDirectDrawSurface7* m_primary = nullptr;
    IDirectDrawSurface7* m_block = nullptr;
    IDirectDrawClipper* m_clipper = nullptr;
    CFont m_bold, m_regular;
    CPoint m_click{-1, -1};
};

const CRect SmokeFrame::kMarker(100, 500, 200, 560);

BEGIN_MESSAGE_MAP(SmokeFrame, TickingFrame)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_KEYDOWN()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

SmokeFrame::~SmokeFrame() { g_frameDeleted = true; }

// One channel value placed into a pixel by the surface's bit mask.
DWORD Channel(DWORD mask, int value)
{
    if (!mask)
        return 0;
    int shift = 0;
    while (!(mask & (1u << shift)))
        ++shift;
    DWORD top = mask >> shift;
    return (static_cast<DWORD>(value) * top / 255u) << shift;
}

bool SmokeFrame::MakeSurfaces()
{
    if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&m_dd), IID_IDirectDraw7, nullptr)))
        return false;
    if (FAILED(m_dd->SetCooperativeLevel(m_hWnd, DDSCL_NORMAL)))
        return false;
    DDSURFACEDESC2 sd{};
    sd.dwSize = sizeof sd;
    sd.dwFlags = DDSD_CAPS;
    sd.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (FAILED(m_dd->CreateSurface(&sd, &m_primary, nullptr)))
        return false;
    if (FAILED(m_dd->CreateClipper(0, &m_clipper, nullptr)) || FAILED(m_clipper->SetHWnd(0, m_hWnd)) ||
        FAILED(m_primary->SetClipper(m_clipper)))
        return false;
    sd = {};
    sd.dwSize = sizeof sd;
    sd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    sd.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    sd.dwWidth = kBlockW;
    sd.dwHeight = kBlockH;
    if (FAILED(m_dd->CreateSurface(&sd, &m_block, nullptr)))
        return false;
    sd = {};
    sd.dwSize = sizeof sd;
    if (FAILED(m_block->Lock(nullptr, &sd, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)))
        return false;
    const DDPIXELFORMAT& pf = sd.ddpfPixelFormat;
    const int bytes = static_cast<int>(pf.dwRGBBitCount / 8);
    for (int y = 0; y < kBlockH; ++y) {
        BYTE* row = static_cast<BYTE*>(sd.lpSurface) + y * sd.lPitch;
        for (int x = 0; x < kBlockW; ++x) {
            bool left = x < kBlockW / 2;
            DWORD px = Channel(pf.dwRBitMask, left ? 0 : 255) | Channel(pf.dwGBitMask, left ? 0 : 128) |
                Channel(pf.dwBBitMask, left ? 255 : 0);
            for (int b = 0; b < bytes; ++b)
                row[x * bytes + b] = static_cast<BYTE>(px >> (8 * b));
        }
    }
    m_block->Unlock(nullptr);
    return true;
}

int SmokeFrame::OnCreate(LPCREATESTRUCTA cs)
{
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    if (!MakeSurfaces())
        return -1;
    m_bold.CreateFont(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      NONANTIALIASED_QUALITY, 0, "Arial");
    m_regular.CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         NONANTIALIASED_QUALITY, 0, "Arial");
    SetTimer(7, 100);
    return 0;
}

void SmokeFrame::BlitBlock()
{
    CPoint origin(600, 100);
    ClientToScreen(&origin);
    RECT dst = {origin.x, origin.y, origin.x + kBlockW, origin.y + kBlockH};
    m_primary->Blt(&dst, m_block, nullptr, DDBLT_WAIT, nullptr);
}

void SmokeFrame::OnPaint()
{
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(&client, kBackground);
        dc.FillSolidRect(100, 100, 200, 100, RGB(255, 0, 0));
        dc.FillSolidRect(300, 100, 200, 100, RGB(0, 255, 0));
        dc.FillSolidRect(&kMarker, g_ticks >= 5 ? kMarkerOn : RGB(0, 0, 0));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(255, 255, 255));
        CFont* old = dc.SelectObject(&m_bold);
        dc.TextOut(100, 300, "Lumivex");
        dc.SelectObject(&m_regular);
        dc.TextOut(100, 340, "Lumivex");
        dc.SelectObject(old);
        if (m_click.x >= 0)
            dc.FillSolidRect(m_click.x - 5, m_click.y - 5, 10, 10, RGB(0, 255, 255));
    }
    BlitBlock();
}

void SmokeFrame::OnLButtonDown(UINT flags, CPoint p)
{
    m_click = p;
    Invalidate(FALSE);
}

void SmokeFrame::OnKeyDown(UINT ch, UINT repeat, UINT flags)
{
    if (ch == VK_ESCAPE)
        PostMessage(WM_CLOSE);
}

void SmokeFrame::OnDestroy()
{
    if (m_block)
        m_block->Release();
    if (m_primary)
        m_primary->Release();
    if (m_clipper)
        m_clipper->Release();
    if (m_dd)
        m_dd->Release();
    m_block = m_primary = nullptr;
    m_clipper = nullptr;
    m_dd = nullptr;
    CFrameWnd::OnDestroy();
}

class SmokeApp : public CWinApp {
public:
    SmokeApp() : CWinApp("Lumivex GUI smoke") {}
    BOOL InitInstance() override
    {
        auto* frame = new SmokeFrame;
        m_pMainWnd = frame;
        if (!frame->Create(nullptr, "Lumivex GUI smoke", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1024, 768)))
            return FALSE;
        frame->UpdateWindow();
        return TRUE;
    }
    int ExitInstance() override
    {
        if (!g_frameDeleted)
            return 3;
        if (g_ticks < 5)
            return 4;
        return CWinApp::ExitInstance();
    }
};

SmokeApp theApp;

}  // namespace

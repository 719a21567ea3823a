/*
 * Moves values between controls and variables, one call per control, in the direction that
 * m_bSaveAndValidate gives. The calls share the CDataExchange: PrepareCtrl records the control,
 * Fail gives it the focus and raises m_bFailed, and later calls then return at once. A range check
 * must therefore directly follow the exchange of its own control, or the focus goes to another
 * one.
 */
#include "cl_ddx.h"
#include "cl_app.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// The class library's own notice: a system message box owned by the
// window whose data was refused.
void Tell(CDataExchange* dx, const char* text)
{
    const char* title = AfxGetApp() && AfxGetApp()->m_pszAppName ? AfxGetApp()->m_pszAppName : "";
    ::MessageBoxA(dx->m_pDlgWnd ? dx->m_pDlgWnd->m_hWnd : nullptr, text, title, MB_OK | MB_ICONEXCLAMATION);
}

// Takes a decimal number with blanks around it and writes *out only on success: " -12 " gives -12,
// while "12a" and "3.5" are refused because strtol stops before the end.
bool ParseInt(const CString& text, int* out)
{
    const char* s = text;
    while (*s == ' ' || *s == '\t')
        ++s;
    // Without this test a blank text would pass as 0, since strtol then stops right at the
    // terminating null.
    if (!*s)
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    while (*end == ' ' || *end == '\t')
        ++end;
    // A long has 32 bits on Windows, so overflow shows only in errno: 3000000000 comes back as
    // INT_MAX, which passes both comparisons. strtol never clears errno, hence the reset before
    // the call.
    if (*end || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

BOOL CWnd::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return dx.m_bFailed ? FALSE : TRUE;
}

HWND CDataExchange::PrepareCtrl(int id)
{
    m_hWndLastControl = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
    return m_hWndLastControl;
}

void CDataExchange::Fail()
{
    // Raised before the test below, so the update fails even without a control to focus.
    m_bFailed = true;
    if (!m_hWndLastControl)
        return;
    ::SetFocus(m_hWndLastControl);
    char cls[16] = "";
    ::GetClassNameA(m_hWndLastControl, cls, sizeof cls);
    if (lstrcmpiA(cls, "Edit") == 0)
        ::SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    if (dx->m_bFailed)
        return;
    HWND c = dx->PrepareCtrl(id);
    if (!c)
        return;
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageA(c, BM_GETCHECK, 0, 0));
    else
        ::SendMessageA(c, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

namespace {

bool IsRadio(HWND h)
{
    char cls[16] = "";
    ::GetClassNameA(h, cls, sizeof cls);
    if (lstrcmpiA(cls, "Button") != 0)
        return false;
    // Button types are numbers, not flags: a group box (7) contains the bit of BS_RADIOBUTTON (4),
    // so the whole masked type is compared.
    const DWORD type = static_cast<DWORD>(::GetWindowLongA(h, GWL_STYLE)) & BS_TYPEMASK;
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// The radio buttons of the group that starts at `first`.
std::vector<HWND> RadioGroup(HWND first)
{
    std::vector<HWND> group;
    for (HWND h = first; h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        // The first button normally has WS_GROUP itself and must not end its own group. Controls
        // of other kinds are passed over without taking an index.
        if (h != first && (::GetWindowLongA(h, GWL_STYLE) & WS_GROUP))
            break;
        if (IsRadio(h))
            group.push_back(h);
    }
    return group;
}

}  // namespace

void DDX_Radio(CDataExchange* dx, int id, int& value)
{
    if (dx->m_bFailed)
        return;
    HWND first = dx->PrepareCtrl(id);
    if (!first)
        return;
    const std::vector<HWND> group = RadioGroup(first);
    if (dx->m_bSaveAndValidate) {
        value = -1;
        for (size_t i = 0; i < group.size(); ++i) {
            if (::SendMessageA(group[i], BM_GETCHECK, 0, 0) == BST_CHECKED) {
                value = static_cast<int>(i);
                break;
            }
        }
        return;
    }
    // A value outside the group, such as -1, matches no index and clears every button.
    for (size_t i = 0; i < group.size(); ++i)
        ::SendMessageA(group[i], BM_SETCHECK, static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED, 0);
}

void DDX_Text(CDataExchange* dx, int id, CString& value)
{
    if (dx->m_bFailed)
        return;
    HWND c = dx->PrepareCtrl(id);
    if (!c)
        return;
    if (dx->m_bSaveAndValidate) {
        const int n = ::GetWindowTextLengthA(c);
        CString s;
        ::GetWindowTextA(c, s.GetBuffer(n + 1), n + 1);
        s.ReleaseBuffer();
        value = s;
    } else {
        ::SetWindowTextA(c, value);
    }
}

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    if (dx->m_bFailed)
        return;
    HWND h = dx->PrepareCtrl(id);
    if (!h)
        return;
    if (!dx->m_bSaveAndValidate) {
        CString s;
        s.Format("%d", value);
        ::SetWindowTextA(h, s);
        return;
    }
    CString text = CWnd::FromHandle(h)->GetWindowText();
    int v = 0;
    // Parsing goes into a local, so a refused text leaves the caller's value alone. The message
    // box comes before Fail so that the focus is set after the box has closed.
    if (!ParseInt(text, &v)) {
        Tell(dx, "Please enter an integer.");
        dx->Fail();
        return;
    }
    value = v;
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue)
{
    // Both limits are allowed: with 1 and 10, 10 passes and 11 is refused. The value comes in by
    // copy, so a refused number stays in the caller's variable.
    if (dx->m_bFailed || !dx->m_bSaveAndValidate || (value >= minValue && value <= maxValue))
        return;
    CString s;
    s.Format("Please enter an integer between %d and %d.", minValue, maxValue);
    Tell(dx, s);
    dx->Fail();
}

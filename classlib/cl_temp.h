// Temporary wrapper objects for handles that no object owns (FromHandle).
// They never own their handle and live until the message loop is idle.
#pragma once

#include "cl_gdi.h"

#include <memory>
#include <unordered_map>

namespace classlib_detail {

struct TempMaps {
    std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>> gdi;
    std::unordered_map<HDC, std::unique_ptr<CDC>> dc;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> wnd;
};
TempMaps& Temps();

template <class T>
T* TempGdi(HGDIOBJ h)
{
    if (!h)
        return nullptr;
    auto& slot = Temps().gdi[h];
    if (!slot) {
        slot.reset(new T);
        slot->m_hObject = h;
    }
    return static_cast<T*>(slot.get());
}

}  // namespace classlib_detail

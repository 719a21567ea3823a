// Temporary wrapper objects for handles that no object owns (FromHandle).
// They never own their handle and live until the message loop is idle.
#pragma once

#include "cl_wnd.h"

#include <memory>
#include <unordered_map>

namespace classlib_detail {

struct TempMaps {
    std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>> gdi;
    std::unordered_map<HDC, std::unique_ptr<CDC>> dc;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> wnd;
};
TempMaps& Temps();

// The temporary T wrapping `h` in `map`, made on first use; `handle` is
// the wrapper's handle member.
template <class T, class Base, class H> T* Temp(std::unordered_map<H, std::unique_ptr<Base>>& map, H h, H Base::*handle)
{
    if (!h)
        return nullptr;
    auto& slot = map[h];
    if (!slot) {
        slot.reset(new T);
        slot.get()->*handle = h;
    }
    return static_cast<T*>(slot.get());
}

template <class T> T* TempGdi(HGDIOBJ h) { return Temp<T>(Temps().gdi, h, &CGdiObject::m_hObject); }

}  // namespace classlib_detail

// The display device over DirectDraw 7, and the process's display device
// list (the DirectDraw devices that have a GUID, with their monitors).
//
// Threads: the factory and the device list on the user-interface thread;
// devices and surfaces wherever the display uses them (it keeps them
// apart).
#pragma once

#include <windows.h>

#include <memory>

#include "mainwindow/video/display_device.h"

enum { kMaxDisplayDevices = 50 };

// Fills the list once per process (DirectDrawEnumerateExA with attached
// secondary devices; the default device, which has no GUID, is not listed).
void FillDisplayDeviceList();
// The entry whose monitor is `monitor`, -1 none.
int FindDisplayDevice(HMONITOR monitor);

// Devices for `window` (normal cooperation, the clipper bound to it); an
// index of -1 makes the device on the default DirectDraw device.
std::unique_ptr<DisplayDeviceFactory> CreateDirectDrawFactory(HWND window);

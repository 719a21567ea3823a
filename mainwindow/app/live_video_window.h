// The viewer's live stream window behind the main frame's seam: the
// LiveStreamWnd of mainwindow/video as FrameVideoWindow, its slots' camera
// events and the display's questions handed to the frame.
//
// Its destruction keeps the frame's contract: a recording still running
// when the window goes is finalised by its engine with the stream's close,
// and its file is reported to the frame after the engines have ended, so
// that it is indexed before the recording manager goes.
//
// Threads: user-interface thread (the live window's own callbacks post).
#pragma once

#include <memory>

#include "mainwindow/frame/frame_video_window.h"

std::unique_ptr<FrameVideoWindow> MakeLiveVideoWindow(ViewerConfig* config, FrameVideoEvents* events);

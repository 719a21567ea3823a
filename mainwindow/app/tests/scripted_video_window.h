// A stand-in for the live stream window with its video display, for the
// frame's window tests: a grey child window that logs every call the frame
// makes (one line each, flushed at once) and answers like the live window,
// with acknowledgements that come later through its own timers, as the
// engine's do:
//
//   - a connect is reported connected after 200 ms, the stream's serial
//     number being the camera's configured MAC;
//   - a record start writes a small file at the path and is acknowledged
//     after 50 ms; a record stop after `stop-ms` (option), or never with
//     `stop-never`; a stop with close reason 4 closes the stream after it;
//   - destroying the window reports the file of a recording still running,
//     as the live window's contract says, before it returns.
//
// Options come from the environment: SCRIPTED_VIDEO_LOG (the log file) and
// SCRIPTED_VIDEO (comma-separated: connect, stop-ms=N, stop-never,
// ddraw-fail, overlay).
//
// Threads: user-interface thread.
#pragma once

#include <memory>

#include "mainwindow/frame/frame_video_window.h"

std::unique_ptr<FrameVideoWindow> MakeScriptedVideoWindow(ViewerConfig* config, FrameVideoEvents* events);

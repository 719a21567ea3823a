// The viewer's application object and main frame with the scripted stand-in
// for the live stream window (scripted_video_window.h), for the frame's
// window tests.
#include "mainwindow/app/viewer_app.h"

#include "scripted_video_window.h"

ViewerApp theApp(&MakeScriptedVideoWindow);

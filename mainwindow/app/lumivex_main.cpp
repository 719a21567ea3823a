// Lumivex: the viewer. Its one application object, with the live stream
// window the main frame creates.
#include "mainwindow/app/live_video_window.h"
#include "mainwindow/app/viewer_app.h"

ViewerApp theApp(&MakeLiveVideoWindow);

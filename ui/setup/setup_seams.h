// What the setup window asks of the program around it: the main frame
// (mode changes, the message box, the video window) and the services that
// a save reaches (the live configuration store, the recording manager, the
// event log, the language texts). The main frame implements these; tests
// and the test host give stand-ins.
//
// Threads: every call comes from the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

class NVRConfigData;

// The main frame as the setup window uses it.
class SetupFrame {
public:
    virtual ~SetupFrame() = default;
    // Switches the frame's mode (0 setup, 1 live, 2 playback) and returns
    // when the windows of the new mode are shown. Switching to setup mode
    // has the frame call ConfigWnd::EnterSetup.
    virtual void SetMode(int mode) = 0;
    // The viewer's one message box, modal: type 0 OK only, else OK and
    // Cancel; a non-zero time-out closes it with OK. Returns IDOK (1) or
    // IDCANCEL (2) once it is closed. The text is shown as it is.
    virtual int ShowMessageBox(const std::string& text, int type, unsigned timeoutMs) = 0;
    // Hides the video display window, which setup mode does not show.
    virtual void HideVideoWindow() = 0;
    // Has the main window repaint its video area (after setup was left).
    virtual void RepaintVideoArea() = 0;
};

// The services a save applies the configuration to.
class SetupServices {
public:
    virtual ~SetupServices() = default;
    // The live configuration store, which the working copy is filled from
    // and copied back into.
    virtual NVRConfigData* LiveConfig() = 0;
    // Writes the whole live store (settings, quotas, every camera section
    // and the holiday file): 1 done, 0 when a part could not be written
    // (the holiday file, or credentials without a key, whose stored values
    // are then kept).
    virtual int SaveConfig() = 0;
    // The recording manager takes the live store's quotas as its new total.
    virtual void ApplyQuotas() = 0;
    // The bytes of indexed recordings on a drive index 0..26.
    virtual int64_t RecordedBytes(int drive) = 0;
    // One event-log entry (type, camera key or -1, value).
    virtual void WriteLog(int type, int cameraKey, int32_t value) = 0;
    // The active language's text, `def` when the file or the key is missing.
    virtual std::string GetLangString(const char* section, const char* key, const char* def) = 0;
};

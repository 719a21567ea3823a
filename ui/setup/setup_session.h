// The setup window's logic without its window: the working copy of the
// configuration (the only unsaved state of the viewer), filled on entering
// setup mode, and the two ways out: "Save Configuration", which copies it
// back into the live store, hands the quotas to the recording manager,
// writes the files and logs the change, and "Go to Live", which saves on
// OK and otherwise drops the working copy and sends nothing anywhere.
// ConfigWnd runs it from its buttons; tests drive it with stand-ins.
// Builds in both configurations.
//
// Threads: the user-interface thread only; the once-a-second schedule tick
// reads the live store on the same thread, so no lock is needed.
#pragma once

#include "setup_seams.h"
#include "viewer_services/config/viewer_config.h"

#include <cstdint>
#include <string>

constexpr int64_t kQuotaWarningBytes = 1000000000;  // below this recording stays off
constexpr int kLogChangeConfiguration = 0x20;       // LogItems bit of the event

class SetupSession {
public:
    SetupSession(SetupFrame* frame, SetupServices* services) : m_frame(frame), m_services(services) {}

    ConfigWorkingCopy& WorkingCopy() { return m_copy; }
    const ConfigWorkingCopy& WorkingCopy() const { return m_copy; }

    // Fills the working copy afresh from the live store.
    void EnterSetup();
    // Save Configuration: copies the working copy into the live store,
    // applies the quotas, warns below 1 GB of quota (the save goes on),
    // writes the files, tells the user when a part could not be written,
    // logs "Change Configuration" when that log item is on, and leaves
    // setup when Go to Live asked for the save.
    void ApplyConfiguration();
    // Go to Live: leaves at once without a change; otherwise asks, saves
    // on OK, and on Cancel leaves with the working copy dropped: no file is
    // written and nothing is sent to a camera.
    void GoToLive();

    // The sum of the 27 quotas as signed 64-bit bytes (saturating).
    static int64_t QuotaSum(const NVRConfigData& store);
    // The under-1-GB warning with the number 1 put into the language text;
    // the English default when the text does not carry exactly one integer
    // conversion.
    std::string Under1GBText();

private:
    void Leave();

    SetupFrame* m_frame;
    SetupServices* m_services;
    ConfigWorkingCopy m_copy;
    bool m_leave = false;  // set while Go to Live saves before it leaves
};

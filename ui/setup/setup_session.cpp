#include "setup_session.h"

#include "viewer_services/eventlog/event_log.h"

#include <limits>

namespace {

// The fallback of the warning when its language text is not of that form.
const char* const kUnder1GBDefault = "To record, need at least %dGB of disk space";

}  // namespace

int64_t SetupSession::QuotaSum(const NVRConfigData& store)
{
    const uint64_t top = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t sum = 0;
    for (uint64_t q : store.Quotas)
        sum = q > top - sum ? top : sum + q;
    return static_cast<int64_t>(sum);
}

std::string SetupSession::Under1GBText()
{
    const std::string text =
        m_services->GetLangString("Logview", "Msg_Under1GB", "To record, need at least %dGB of disk space");
    return FormatWithNumber(text, kUnder1GBDefault, 1);
}

void SetupSession::EnterSetup()
{
    // A working copy's records take the connected flag of the live ones, so
    // the schedule page's tree shows which cameras stream.
    m_copy.CopyConfigFrom(*m_services->LiveConfig());
}

void SetupSession::ApplyConfiguration()
{
    NVRConfigData* live = m_services->LiveConfig();
    live->CopyConfigFrom(m_copy);
    m_services->ApplyQuotas();
    if (QuotaSum(*live) < kQuotaWarningBytes)
        m_frame->ShowMessageBox(Under1GBText(), 0, 0);
    if (!m_services->SaveConfig()) {
        const std::string text = m_services->GetLangString("Setup", "Msg_SaveIncomplete",
                                                           "The holiday file or the camera logins could not be saved.");
        m_frame->ShowMessageBox(text, 0, 0);
    }
    if (live->LogItems & kLogChangeConfiguration)
        m_services->WriteLog(kEventChangeConfiguration, -1, 0);
    if (m_leave) {
        m_leave = false;
        Leave();
    }
}

void SetupSession::GoToLive()
{
    m_leave = true;
    if (m_copy.IsSameConfig(*m_services->LiveConfig())) {
        m_leave = false;
        m_frame->SetMode(1);
        return;
    }
    const std::string question =
        m_services->GetLangString("Setup", "Qes_SaveConfig", "Do you want to save Configuration?");
    if (m_frame->ShowMessageBox(question, 1, 0) == 1) {
        ApplyConfiguration();
        return;
    }
    // Cancel: the working copy's changes are dropped; the next entry into
    // setup fills it afresh. The cameras keep the settings they have.
    m_leave = false;
    m_frame->SetMode(1);
}

void SetupSession::Leave()
{
    m_frame->SetMode(1);
    m_frame->RepaintVideoArea();
}

/*
 * Requests a target frame rate on creation, then counts updates until real time passes the end of
 * the current period, when the count becomes a rate and goes to the widget. OnCreated sets the
 * first period end that OnUpdate compares against.
 */
#include "overlays/test_lock_fps.h"

#include <string>

#include "platform/application.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/time.h"

namespace bs {

namespace {

// `display` with its one placeholder filled.
std::string Display(std::int32_t fps) {
    std::string text = TestLockFPS::display;
    const std::string placeholder = "{0}";
    // The text must contain the placeholder, because replace throws std::out_of_range when find
    // returns npos.
    text.replace(text.find(placeholder), placeholder.size(), std::to_string(fps));
    return text;
}

}  // namespace

void TestLockFPS::OnCreated() {
    Application::SetTargetFrameRate(FPS);
    m_FpsNextPeriod = static_cast<float>(Time::RealtimeSinceStartup()) + fpsMeasurePeriod;
}

void TestLockFPS::OnUpdate() {
    ++m_FpsAccumulator;
    if (!(static_cast<float>(Time::RealtimeSinceStartup()) > m_FpsNextPeriod)) return;
    // For example, 31 updates in a period give 31 / 0.5 = 62.
    m_CurrentFps = static_cast<std::int32_t>(static_cast<float>(m_FpsAccumulator) / fpsMeasurePeriod);
    m_FpsAccumulator = 0;
    m_FpsNextPeriod += fpsMeasurePeriod;
    if (UIText* widget = m_Text.Get()) {
        widget->text = Display(m_CurrentFps);
    } else if (!missingTextLogged_) {
        missingTextLogged_ = true;
        Log::Error("TestLockFPS on '" + gameObject().Name() + "': no text widget (m_Text) to show the frame rate in");
    }
}

}  // namespace bs

#pragma once
// One inspector bound to a component on a test engine, drawn by the recording GUI:
//
//   auto& camera = Object().AddComponent<Camera>();
//   Inspect<DebuggerCamera>(camera);   // Target, OnEnable, and a pass that draws it
//   gui->Click("SolidColor");
//   Draw(2);                           // the click lands, then a pass shows the result
#include <memory>

#include "backends/recording_gui/recording_gui.h"
#include "debugger/inspectors/inspectors.h"
#include "platform/game_object.h"
#include "platform/services.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {

class InspectorFixture : public EngineFixture {
protected:
    InspectorFixture() {
        ProvideService<Gui>(gui);
        gui->AddPass([this] {
            if (inspector_) inspector_->OnDebuggerGUI();
        });
    }

    template <class Inspector>
    Inspector& Inspect(Component& component) {
        auto made = std::make_unique<Inspector>();
        Inspector& inspector = *made;
        inspector_ = std::move(made);
        inspector.Target = component;
        inspector.OnEnable();
        gui->Pass();
        return inspector;
    }
    void Draw(int passes = 1) {
        for (int i = 0; i < passes; ++i) gui->Pass();
    }
    const RecordedWidget& Widget(std::string_view text, std::size_t index = 0) const {
        const RecordedWidget* w = gui->Find(text, index);
        if (!w) throw std::runtime_error("no widget '" + std::string(text) + "' in the last pass");
        return *w;
    }

    // The `count` widgets drawn right after `first`.
    std::vector<const RecordedWidget*> After(const RecordedWidget& first, std::size_t count) const {
        std::vector<const RecordedWidget*> next;
        const auto& all = gui->Widgets();
        for (std::size_t i = static_cast<std::size_t>(&first - all.data()) + 1; i < all.size() && next.size() < count; ++i)
            next.push_back(&all[i]);
        return next;
    }

    std::shared_ptr<RecordingGui> gui = std::make_shared<RecordingGui>();

private:
    std::unique_ptr<DebuggerComponentBase> inspector_;
};

}  // namespace bs::test

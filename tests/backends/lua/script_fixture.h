#pragma once
// An engine with a hot-update runtime, and a "Probe" module through which scripts
// write what they saw into `notes`.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/hot_update.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

class ScriptFixture : public EngineFixture {
protected:
    ScriptFixture() : runtimeHolder(std::make_shared<HotUpdateRuntime>()), runtime(*runtimeHolder) {
        ProvideService<HotUpdateRuntime>(runtimeHolder);
        runtime.Api().Module("Probe").Function("Note", [this](ScriptCall& call) { notes.push_back(call.Text(1)); });
    }

    // Objects still alive are destroyed with the engine, and their scripts may write
    // notes then: the engine goes before the members they write to.
    ~ScriptFixture() override { engine.reset(); }

    std::shared_ptr<Assembly> Load(const std::string& name, std::string_view source) {
        return runtime.LoadAssembly(name, ToBytes(source));
    }
    std::vector<std::string> TakeNotes() { return std::exchange(notes, {}); }

    std::shared_ptr<HotUpdateRuntime> runtimeHolder;
    HotUpdateRuntime& runtime;
    std::vector<std::string> notes;
};

using Strings = std::vector<std::string>;

}  // namespace bs::test

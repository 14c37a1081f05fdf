// Opening a bundle from the content server and reading its templates.
#include <cstddef>
#include <cstdint>

#include "platform/bundle.h"
#include "platform/error.h"
#include "platform/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The fuzzer calls this function many times in one process. The static's initialiser runs on
    // the first input only, so registration comes before the first load, and the comma operator
    // leaves true to store.
    static const bool registered = (bs::RegisterUIComponents(), true);
    (void)registered;
    try {
        if (auto bundle = bs::Bundle::LoadFromMemory(bs::Bytes(data, data + size))) {
            for (const char* name : {"Game.prefab", "BGAnimation.prefab", "bundle.json"}) (void)bundle->LoadTemplate(name);
            bundle->Unload(true);
        }
    } catch (const bs::Error&) {
    }
    return 0;
}

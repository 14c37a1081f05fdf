#pragma once
// The model behind the debugger's scene page: the hierarchy it lists. The page and
// its inspectors grow on top of this; the tab bar asks it to refresh on every click.
#include <cstdint>

namespace bs {

class DebuggerScene {
public:
    void Refresh() { ++refreshCount_; }
    std::int64_t RefreshCount() const { return refreshCount_; }

private:
    std::int64_t refreshCount_ = 0;
};

}  // namespace bs

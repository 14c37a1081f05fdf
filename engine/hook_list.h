#pragma once
// An ordered list of hooks the frame runs at one step (frame hooks, draw hooks).
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace bs {

class HookList {
public:
    // The id removes it again.
    int Add(std::function<void()> hook);
    // Safe while the list runs (a hook ending the routine that owns it): the entry is
    // emptied now and dropped after the run.
    void Remove(int id);
    // Runs the hooks present when the run began, in order; an error is logged and the
    // next hook runs. Hooks added meanwhile run from the next run on.
    void Run();

private:
    std::vector<std::pair<int, std::shared_ptr<std::function<void()>>>> hooks_;
    int nextId_ = 1;
    int running_ = 0;
};

}  // namespace bs

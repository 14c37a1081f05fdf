/*
 * Keeps numbered hooks in the order they were added and runs them. Entries are erased only when no
 * run is in progress, so the indices a run uses stay valid.
 */
#include "engine/hook_list.h"

#include <exception>

#include "platform/log.h"

namespace bs {

int HookList::Add(std::function<void()> hook) {
    hooks_.emplace_back(nextId_, std::make_shared<std::function<void()>>(std::move(hook)));
    return nextId_++;
}

void HookList::Remove(int id) {
    for (auto& hook : hooks_)
        if (hook.first == id) hook.second = nullptr;
    if (!running_) std::erase_if(hooks_, [](auto& h) { return !h.second; });
}

void HookList::Run() {
    // A count, not a flag: when a hook calls Run again, only the outermost run erases emptied
    // entries.
    ++running_;
    const std::size_t count = hooks_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!hooks_[i].second) continue;
        try {
            auto hook = hooks_[i].second;  // keeps it alive if it is removed while it runs
            (*hook)();
        } catch (const std::exception& e) {
            Log::Error(e.what());
        }
    }
    --running_;
    if (!running_) std::erase_if(hooks_, [](auto& h) { return !h.second; });
}

}  // namespace bs

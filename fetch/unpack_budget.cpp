#include "fetch/unpack_budget.h"

#include <algorithm>

namespace bs {

namespace {

// Room for a few large files at once, so the workers stay busy, while the boot as a
// whole stays within a few dozen megabytes of the largest file it unpacks.
constexpr std::size_t kSharedLimit = std::size_t{32} << 20;
constexpr int kClaimedRank = 0;
constexpr int kAheadRank = 1;

}  // namespace

namespace {

std::mutex sharedMutex;

std::shared_ptr<UnpackBudget>& SharedSlot() {
    static std::shared_ptr<UnpackBudget> shared = std::make_shared<UnpackBudget>(kSharedLimit);
    return shared;
}

}  // namespace

std::shared_ptr<UnpackBudget> UnpackBudget::Shared() {
    std::lock_guard lock(sharedMutex);
    return SharedSlot();
}

std::shared_ptr<UnpackBudget> UnpackBudget::ReplaceShared(std::shared_ptr<UnpackBudget> budget) {
    std::lock_guard lock(sharedMutex);
    return std::exchange(SharedSlot(), std::move(budget));
}

std::unique_ptr<UnpackBudget::Ticket> UnpackBudget::Enter() {
    std::unique_ptr<Ticket> ticket(new Ticket(shared_from_this()));
    std::lock_guard lock(mutex_);
    ticket->rank_ = {kAheadRank, ++entered_};
    live_.insert(ticket->rank_);
    return ticket;
}

std::size_t UnpackBudget::InUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

std::size_t UnpackBudget::Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

std::size_t UnpackBudget::KeptOut() const {
    std::lock_guard lock(mutex_);
    return keptOut_;
}

bool UnpackBudget::MayEnter(const Ticket& ticket, std::size_t bytes) const {
    // The first file to be consumed always goes: it waits on nothing but its own bytes.
    if (!live_.empty() && *live_.begin() == ticket.rank_) return true;
    // Never before a file that waits and comes earlier.
    if (!waiting_.empty() && waiting_.begin()->first < ticket.rank_) return false;
    return inUse_ + bytes <= limit_ || inUse_ == 0;
}

void UnpackBudget::Let(Ticket& ticket, std::size_t bytes) {
    ticket.admitted_ = true;
    ticket.asked_ = bytes;
    ticket.charge_ = bytes;
    inUse_ += bytes;
}

void UnpackBudget::LetWaitingIn(std::vector<std::function<void()>>& ready) {
    while (!waiting_.empty()) {
        Ticket& next = *waiting_.begin()->second;
        // MayEnter's order rule would see the ticket itself waiting first: it is the
        // earliest waiter, so only the room and the first-file rule decide.
        const bool first = *live_.begin() == next.rank_;
        if (!first && inUse_ + next.asked_ > limit_ && inUse_ != 0) return;
        waiting_.erase(waiting_.begin());
        Let(next, next.asked_);
        if (next.onAdmitted_) ready.push_back(std::exchange(next.onAdmitted_, nullptr));
    }
}

void UnpackBudget::Ticket::Claim() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(budget_->mutex_);
        if (released_ || rank_.first == kClaimedRank) return;
        budget_->live_.erase(rank_);
        const auto waiting = budget_->waiting_.find(rank_);
        rank_ = {kClaimedRank, ++budget_->claimed_};
        budget_->live_.insert(rank_);
        if (waiting != budget_->waiting_.end()) {
            budget_->waiting_.erase(waiting);
            budget_->waiting_.emplace(rank_, this);
        }
        budget_->LetWaitingIn(ready);
    }
    for (auto& callback : ready) callback();
}

bool UnpackBudget::Ticket::TryAdmit(std::size_t bytes) {
    std::lock_guard lock(budget_->mutex_);
    if (admitted_ || released_) return admitted_;
    if (!budget_->MayEnter(*this, bytes)) {
        ++budget_->keptOut_;
        return false;
    }
    budget_->Let(*this, bytes);
    return true;
}

bool UnpackBudget::Ticket::Admit(std::size_t bytes, std::function<void()> admitted) {
    std::lock_guard lock(budget_->mutex_);
    if (admitted_ || released_) return admitted_;
    if (budget_->MayEnter(*this, bytes)) {
        budget_->Let(*this, bytes);
        return true;
    }
    asked_ = bytes;
    onAdmitted_ = std::move(admitted);
    budget_->waiting_.emplace(rank_, this);
    return false;
}

bool UnpackBudget::Ticket::Admitted() const {
    std::lock_guard lock(budget_->mutex_);
    return admitted_;
}

void UnpackBudget::Ticket::Hold(std::size_t bytes) {
    std::lock_guard lock(budget_->mutex_);
    if (!admitted_ || released_) return;
    budget_->inUse_ = budget_->inUse_ - charge_ + bytes;
    charge_ = bytes;
}

void UnpackBudget::Ticket::Release() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(budget_->mutex_);
        if (released_) return;
        released_ = true;
        budget_->live_.erase(rank_);
        budget_->waiting_.erase(rank_);
        onAdmitted_ = nullptr;
        if (admitted_) budget_->inUse_ -= charge_;
        admitted_ = false;
        charge_ = 0;
        budget_->LetWaitingIn(ready);
    }
    for (auto& callback : ready) callback();
}

}  // namespace bs

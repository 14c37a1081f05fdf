#include "fetch/unpack_budget.h"

#include <algorithm>

namespace bs {

namespace {

// Room for a few large files at once, so the workers stay busy, while the boot as a
// whole stays within a few dozen megabytes of the largest file it unpacks.
constexpr std::size_t kSharedLimit = std::size_t{32} << 20;
// Beyond it, room for the next stage's first files while the stage before fills the
// limit. None for now: since a downloaded assembly is compiled as soon as it is whole and
// a file kept out catches up from its partial file, a reserve of 12 MB bought the heavy
// trees no time on 7 cores and cost its whole size in peak memory.
constexpr std::size_t kSharedAheadReserve = 0;
constexpr int kClaimedRank = 0;
constexpr int kAheadRank = 1;

}  // namespace

namespace {

std::mutex sharedMutex;

std::shared_ptr<UnpackBudget>& SharedSlot() {
    static std::shared_ptr<UnpackBudget> shared = std::make_shared<UnpackBudget>(kSharedLimit, kSharedAheadReserve);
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

bool UnpackBudget::FitsLimit(std::size_t bytes) const {
    // What files hold on the reserve is not the limit's.
    return inUse_ - reserveInUse_ + bytes <= limit_ || inUse_ == 0;
}

bool UnpackBudget::FitsReserve(const Ticket& ticket, std::size_t bytes) const {
    return reserve_ > 0 && ticket.rank_.first == kAheadRank && reserveInUse_ + bytes <= reserve_;
}

UnpackBudget::Entry UnpackBudget::MayEnter(const Ticket& ticket, std::size_t bytes) const {
    // The first file to be consumed always goes: it waits on nothing but its own bytes.
    if (!live_.empty() && *live_.begin() == ticket.rank_) return Entry::OnLimit;
    // Never before a file that waits and comes earlier: on the limit before none, on the
    // reserve before no file asked ahead.
    const bool earlierWaits = !waiting_.empty() && waiting_.begin()->first < ticket.rank_;
    if (!earlierWaits && FitsLimit(bytes)) return Entry::OnLimit;
    const auto aheadWaiting = waiting_.lower_bound(Rank{kAheadRank, 0});
    const bool earlierAheadWaits = aheadWaiting != waiting_.end() && aheadWaiting->first < ticket.rank_;
    if (!earlierAheadWaits && FitsReserve(ticket, bytes)) return Entry::OnReserve;
    return Entry::No;
}

void UnpackBudget::Let(Ticket& ticket, std::size_t bytes, Entry entry) {
    ticket.admitted_ = true;
    ticket.asked_ = bytes;
    ticket.charge_ = bytes;
    ticket.onReserve_ = entry == Entry::OnReserve;
    inUse_ += bytes;
    if (ticket.onReserve_) reserveInUse_ += bytes;
}

void UnpackBudget::LetWaitingIn(std::vector<std::function<void()>>& ready) {
    // Once a file finds no room on the limit, no later one may take room there before it.
    bool limitTaken = false;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        Ticket& next = *it->second;
        // MayEnter's order rule would see the ticket itself waiting first: it is the
        // earliest waiter of what is left, so only the room and the first-file rule decide.
        const bool first = *live_.begin() == next.rank_;
        Entry entry = Entry::No;
        if (first || (!limitTaken && FitsLimit(next.asked_)))
            entry = Entry::OnLimit;
        else if (FitsReserve(next, next.asked_))
            entry = Entry::OnReserve;
        if (entry == Entry::No) {
            limitTaken = true;
            // Files asked ahead keep their order on the reserve too.
            if (next.rank_.first == kAheadRank) return;
            ++it;
            continue;
        }
        it = waiting_.erase(it);
        Let(next, next.asked_, entry);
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
    const Entry entry = budget_->MayEnter(*this, bytes);
    if (entry == Entry::No) {
        ++budget_->keptOut_;
        return false;
    }
    // In without waiting: whoever queued it knows from here.
    budget_->waiting_.erase(rank_);
    onAdmitted_ = nullptr;
    budget_->Let(*this, bytes, entry);
    return true;
}

bool UnpackBudget::Ticket::Admit(std::size_t bytes, std::function<void()> admitted) {
    std::lock_guard lock(budget_->mutex_);
    if (admitted_ || released_) return admitted_;
    // Already queued: it asks anew from its own place, which no earlier file passes.
    budget_->waiting_.erase(rank_);
    if (const Entry entry = budget_->MayEnter(*this, bytes); entry != Entry::No) {
        onAdmitted_ = nullptr;
        budget_->Let(*this, bytes, entry);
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
    if (onReserve_) budget_->reserveInUse_ = budget_->reserveInUse_ - charge_ + bytes;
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
        if (admitted_ && onReserve_) budget_->reserveInUse_ -= charge_;
        admitted_ = false;
        onReserve_ = false;
        charge_ = 0;
        budget_->LetWaitingIn(ready);
    }
    for (auto& callback : ready) callback();
}

}  // namespace bs

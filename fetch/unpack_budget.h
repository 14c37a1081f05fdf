#pragma once
// A bound on the bytes of hot-update files held in memory between their transfer and
// their consumer: the packed pieces waiting for a worker, the unpacked output, and the
// finished file until the stage that asked for it has taken it. Without it a boot holds
// every file of a stage at once, since transfers on a fast link outrun the workers.
//
// Each file enters with a ticket. A file is let in while the bytes let in fit the
// bound; the others wait (a stream works on them later, from its partial file). So
// that waiting can never stop a boot, the first file in the order the stages consume
// them is always let in, however large: files a stage has claimed (it waits on them)
// come before files asked ahead, each group in the order it was claimed or entered.
// That file's consumer takes it without waiting on any other, so the next one moves up.
// Waiting files are let in in that same order, never one before an earlier one.
//
// Files asked ahead also have a reserve of their own beyond the limit, which files
// claimed do not use: while one stage's files fill the limit, the first files of the
// next stage are still worked on, so that stage does not start with all of its work
// left to do. A file let in on the reserve holds it until it is released (claimed or
// not), so the bytes let in never pass the limit and the reserve together, but for the
// first file.
//
// Any thread. The callbacks run on the thread that made the room, never under a lock.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace bs {

class UnpackBudget : public std::enable_shared_from_this<UnpackBudget> {
public:
    explicit UnpackBudget(std::size_t limitBytes, std::size_t aheadReserveBytes = 0)
        : limit_(limitBytes), reserve_(aheadReserveBytes) {}

    // The process's own: one bound for every download, whichever stage asks.
    static std::shared_ptr<UnpackBudget> Shared();
    // Puts another in its place for the files made from now on (a test's small one);
    // returns the one it replaced.
    static std::shared_ptr<UnpackBudget> ReplaceShared(std::shared_ptr<UnpackBudget> budget);

    class Ticket {
    public:
        ~Ticket() { Release(); }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

        // Its consumer waits on the file now: it goes before every file not yet claimed.
        void Claim();
        // Lets the file in now if it may, without waiting; true when it is (or was) in.
        bool TryAdmit(std::size_t bytes);
        // Lets the file in now, or queues it: true when it is in; otherwise `admitted`
        // runs once, when it gets in. A file already queued keeps its place, and waits
        // for `bytes` with `admitted` instead.
        bool Admit(std::size_t bytes, std::function<void()> admitted);
        bool Admitted() const;
        // What a file let in holds, or will hold, as it now sees it: its charge from now
        // on, in place of what it asked for. The limit is checked only on the way in.
        void Hold(std::size_t bytes);
        // The consumer has taken the file (or nobody will): its bytes leave the bound,
        // and files waiting get in. Later calls of any kind do nothing.
        void Release();

    private:
        friend class UnpackBudget;
        explicit Ticket(std::shared_ptr<UnpackBudget> budget) : budget_(std::move(budget)) {}
        std::shared_ptr<UnpackBudget> budget_;
        // Guarded by the budget's mutex.
        std::pair<int, std::uint64_t> rank_{};
        bool admitted_ = false;
        bool released_ = false;
        std::size_t asked_ = 0;
        std::size_t charge_ = 0;
        // Let in on the reserve for files asked ahead: its charge counts there.
        bool onReserve_ = false;
        std::function<void()> onAdmitted_;
    };

    // A new file, after every file that entered or was claimed before it.
    std::unique_ptr<Ticket> Enter();

    std::size_t Limit() const { return limit_; }
    std::size_t AheadReserve() const { return reserve_; }
    std::size_t InUse() const;
    // Files queued by Admit and not yet in.
    std::size_t Waiting() const;
    // How often TryAdmit kept a file out.
    std::size_t KeptOut() const;

private:
    using Rank = std::pair<int, std::uint64_t>;
    // Under mutex_: how the ticket may come in with `bytes` now, if at all.
    enum class Entry { No, OnLimit, OnReserve };
    Entry MayEnter(const Ticket& ticket, std::size_t bytes) const;
    // Under mutex_: room within the limit (the reserve's bytes not counted) or the reserve.
    bool FitsLimit(std::size_t bytes) const;
    bool FitsReserve(const Ticket& ticket, std::size_t bytes) const;
    void Let(Ticket& ticket, std::size_t bytes, Entry entry);
    // Under mutex_: lets waiting tickets in, in order; their callbacks go to `ready`.
    void LetWaitingIn(std::vector<std::function<void()>>& ready);

    const std::size_t limit_;
    const std::size_t reserve_;
    mutable std::mutex mutex_;
    std::size_t inUse_ = 0;
    // The part of inUse_ charged by files let in on the reserve.
    std::size_t reserveInUse_ = 0;
    std::size_t keptOut_ = 0;
    std::uint64_t entered_ = 0;
    std::uint64_t claimed_ = 0;
    std::set<Rank> live_;
    std::map<Rank, Ticket*> waiting_;
};

}  // namespace bs

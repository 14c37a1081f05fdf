#include "backends/curl/curl_transport.h"

#include <curl/curl.h>
#include <sched.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "backends/curl/curl_transfer.h"
#include "backends/curl/warm_connections.h"
#include "platform/error.h"
#include "platform/text.h"

namespace bs {

namespace {

// Connections a transport opens to one host at most, shared among its lanes.
constexpr long kMaxConnectionsPerHost = 6;

// Transfers handed to curl at once; the rest wait their turn in the transport's own
// queue. curl looks at every transfer it holds whenever it moves any of them, so a
// stage that asks for thousands of files at once would cost the square of their number.
// Enough to keep every connection (or a multiplexed one's streams) busy.
constexpr std::size_t kMaxTransfersInCurl = 32;
// A lane gives curl no more transfers to one host than the connections it may open to
// it, until one of them is seen to travel as a stream of a shared connection. A
// transfer curl itself holds back for want of a connection is taken up again only when
// another to the host ends (one for each that ends), and one that lost its turn to a
// newer transfer may then wait for an end that never comes: the last files of a stage
// sat a second, until the thread's idle wait ran out.

// What the connection cap counts transfers by: the scheme, host and port as written.
std::string HostOf(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    std::string host = url.substr(0, url.find_first_of("/?#", scheme + 3));
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

// How long the thread sleeps with nothing to do; a command or socket activity wakes it
// sooner, and curl shortens the wait to its own next timeout.
constexpr int kIdleWaitMs = 1000;

// Each lane's thread does curl's work for every transfer it holds, which for small
// files costs more than the bytes: a stage of thousands of them waits on one thread.
// Two lanes share the connections to a host; on one core a second thread would only
// take turns with the first.
std::size_t LaneCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const std::size_t cores = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set))
                                                                          : std::thread::hardware_concurrency();
    return cores >= 2 ? 2 : 1;
}

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw Error("curl_global_init failed");
    });
}

struct CancelCommand {
    std::uint64_t id = 0;
};

// Transfers their sinks held, to go on: filled from any thread, emptied by the
// transport's thread. It outlives the transport in the sinks' hands, so it forgets the
// transport when that goes.
struct ResumeQueue {
    std::mutex mutex;
    CURLM* multi = nullptr;
    std::vector<std::uint64_t> ids;

    void Push(std::uint64_t id) {
        std::lock_guard lock(mutex);
        if (!multi) return;
        ids.push_back(id);
        curl_multi_wakeup(multi);
    }
    std::vector<std::uint64_t> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(ids, {});
    }
};
using Command = std::variant<TransferOrder, CancelCommand>;

}  // namespace

// Three kinds of state, each with one owner: what the main thread keeps of the requests
// it started (active, completions), what each lane's thread keeps of the transfers it
// runs (multi, transfers), and the lists between them, under the lane's mutex and the
// transport's.
struct CurlTransport::Impl {
    // Main thread.
    struct Active {
        std::uint64_t id = 0;
        std::shared_ptr<SinkGate> gate;
        std::size_t lane = 0;
    };
    CurlTransport* owner = nullptr;
    FrameCounter frameCounter;
    TrustedAuthorities trusted;
    std::shared_ptr<TlsSessions> sessions;
    bool connectionsAhead = true;
    std::unordered_map<const RequestState*, Active> active;
    std::uint64_t nextId = 0;
    std::uint64_t completions = 0;
    std::vector<TransferOutcome> handing;

    // Between the lanes and the main thread: what finished, in the order it finished.
    std::mutex mutex;
    std::vector<TransferOutcome> completed;
    // Any thread: the connections opened ahead, one pool for every lane.
    std::shared_ptr<WarmConnections> warm = std::make_shared<WarmConnections>();

    // A thread of its own with a curl multi handle, its share of the connections to
    // each host and the transfers given to it. A file's transfers always go to the same
    // lane, so two of them never write its partial file at once.
    struct Lane {
        Lane(Impl& impl, long connectionsPerHost) : impl(impl), connectionsPerHost(connectionsPerHost) {
            multi = curl_multi_init();
            if (!multi) throw Error("CurlTransport: curl_multi_init failed");
            resumes->multi = multi;
            // A stage asks for all its files at once; a server with a short accept queue
            // drops what it cannot take, and curl tries again a second later. A few reused
            // connections per host (streams of one over HTTP/2) carry them all, the rest
            // wait their turn.
            curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, connectionsPerHost);
        }
        ~Lane() {
            {
                std::lock_guard lock(resumes->mutex);
                resumes->multi = nullptr;
            }
            for (auto& [id, transfer] : transfers) curl_multi_remove_handle(multi, transfer->easy);
            transfers.clear();
            if (multi) curl_multi_cleanup(multi);
        }
        Lane(const Lane&) = delete;
        Lane& operator=(const Lane&) = delete;

        void Begin() {
            thread = std::thread([this] { Run(); });
        }
        void Stop() {
            if (!thread.joinable()) return;
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            curl_multi_wakeup(multi);
            thread.join();
        }

        Impl& impl;
        const long connectionsPerHost;

        // Between the lane's thread and the main thread.
        std::mutex mutex;
        std::vector<Command> commands;
        bool stopping = false;

        // The lane's thread (and the destructor, once it has joined).
        CURLM* multi = nullptr;
        std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers;
        // Waiting for a place among the transfers, by host, in the order started: what a
        // stage waits for now before what was asked ahead of it.
        struct HostQueue {
            std::map<std::uint64_t, TransferOrder> now, ahead;
            std::size_t inCurl = 0;
            bool multiplexes = false;  // a transfer to it came back over HTTP/2 or later
        };
        std::unordered_map<std::string, HostQueue> hosts;
        std::unordered_map<std::uint64_t, std::string> queuedHost;  // the queued transfers' hosts
        std::unordered_map<std::uint64_t, std::string> curlHost;    // the hosts of the transfers in curl
        std::shared_ptr<ResumeQueue> resumes = std::make_shared<ResumeQueue>();
        std::thread thread;

        std::size_t Cap(const HostQueue& queue) const {
            return queue.multiplexes ? kMaxTransfersInCurl : static_cast<std::size_t>(connectionsPerHost);
        }

        void Queue(Command command) {
            bool wake = false;
            {
                std::lock_guard lock(mutex);
                // Commands already waiting have woken the thread, which takes them all: a
                // stage that starts thousands of requests in one pass wakes it once.
                wake = commands.empty();
                commands.push_back(std::move(command));
            }
            if (wake) curl_multi_wakeup(multi);
        }

        bool Stopping() {
            std::lock_guard lock(mutex);
            return stopping;
        }

        // ---- transport thread ----

        void Run() {
            std::vector<Command> pending;
            std::vector<TransferOutcome> finished;
            for (;;) {
                {
                    std::lock_guard lock(mutex);
                    pending.swap(commands);
                }
                if (Stopping()) {
                    // Cancels still count: a cancelled transfer may have a partial file to remove.
                    for (Command& command : pending)
                        if (auto* cancel = std::get_if<CancelCommand>(&command)) Remove(cancel->id);
                    return;
                }
                for (Command& command : pending) {
                    if (auto* order = std::get_if<TransferOrder>(&command)) {
                        const std::uint64_t id = order->id;
                        std::string host = HostOf(order->url);
                        HostQueue& queue = hosts[host];
                        (order->ahead ? queue.ahead : queue.now).emplace(id, std::move(*order));
                        queuedHost.emplace(id, std::move(host));
                    } else {
                        const std::uint64_t id = std::get<CancelCommand>(command).id;
                        // One that never started has nothing on disk to remove.
                        if (auto queued = queuedHost.find(id); queued != queuedHost.end()) {
                            HostQueue& queue = hosts[queued->second];
                            if (!queue.now.erase(id)) queue.ahead.erase(id);
                            queuedHost.erase(queued);
                        } else {
                            Remove(id);
                        }
                    }
                }
                pending.clear();
                LaunchQueued(finished);
                for (const std::uint64_t id : resumes->Take())
                    if (auto it = transfers.find(id); it != transfers.end()) curl_easy_pause(it->second->easy, CURLPAUSE_CONT);
                if (!transfers.empty()) {
                    int running = 0;
                    curl_multi_perform(multi, &running);
                    CollectFinished(finished);
                    LaunchQueued(finished);
                }
                if (!finished.empty()) {
                    const auto now = std::chrono::steady_clock::now();
                    {
                        std::lock_guard lock(impl.mutex);
                        for (TransferOutcome& outcome : finished) {
                            outcome.finishedAt = now;
                            impl.completed.push_back(std::move(outcome));
                        }
                    }
                    finished.clear();
                    // The main thread may be waiting for the next frame: it hands these over now.
                    impl.owner->NotifyFinished();
                }
                if (curl_multi_poll(multi, nullptr, 0, kIdleWaitMs, nullptr) != CURLM_OK)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }

        // The next in start order, of the hosts with room in curl: those waited for now first.
        std::map<std::uint64_t, TransferOrder>* NextQueued() {
            std::map<std::uint64_t, TransferOrder>* best = nullptr;
            bool bestNow = false;
            for (auto& [host, queue] : hosts) {
                if (queue.inCurl >= Cap(queue)) continue;
                const bool now = !queue.now.empty();
                auto& candidate = now ? queue.now : queue.ahead;
                if (candidate.empty()) continue;
                if (!best || (now && !bestNow) ||
                    (now == bestNow && candidate.begin()->first < best->begin()->first)) {
                    best = &candidate;
                    bestNow = now;
                }
            }
            return best;
        }

        void LaunchQueued(std::vector<TransferOutcome>& finished) {
            while (transfers.size() < kMaxTransfersInCurl) {
                std::map<std::uint64_t, TransferOrder>* queue = NextQueued();
                if (!queue) return;
                TransferOrder order = std::move(queue->begin()->second);
                queue->erase(queue->begin());
                queuedHost.erase(order.id);
                Launch(std::move(order), true, finished);
            }
        }

        void CountIn(std::uint64_t id, const std::string& url) {
            std::string host = HostOf(url);
            ++hosts[host].inCurl;
            curlHost.emplace(id, std::move(host));
        }

        // A transfer left curl; whether it came back as a stream says how many more the
        // host may be given at once.
        void CountOut(std::uint64_t id, CURL* easy) {
            auto it = curlHost.find(id);
            if (it == curlHost.end()) return;
            HostQueue& queue = hosts[it->second];
            --queue.inCurl;
            long version = 0;
            if (easy && curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
                (version == CURL_HTTP_VERSION_2_0 || version == CURL_HTTP_VERSION_3))
                queue.multiplexes = true;
            curlHost.erase(it);
        }

        // A transfer that cannot be set up is finished at once; it is handed over by a
        // later Advance like any other, never inside Start.
        void Launch(TransferOrder order, bool mayResume, std::vector<TransferOutcome>& finished) {
            const std::uint64_t id = order.id;
            const std::shared_ptr<RequestState> state = order.state;
            try {
                auto transfer = std::make_unique<Transfer>(std::move(order));
                Transfer& t = *transfer;
                // Only a content server has validators to continue a file by. Two transfers
                // of the same file at once (a name listed twice) would write over each
                // other: the later one keeps its body in memory.
                const std::string& resumeFile = t.order.resumeFile;
                bool shared = false;
                for (const auto& [otherId, other] : transfers) shared = shared || other->partialFile == resumeFile;
                if (!resumeFile.empty() && !t.isFile && !shared) {
                    t.partialFile = resumeFile;
                    // Most files have none: one look, and nothing more to read or remove;
                    // none when the requester has just looked (one of thousands).
                    struct stat info {};
                    t.partialWasThere = !t.order.noPartialYet && ::lstat(t.partialFile.c_str(), &info) == 0;
                    if (mayResume && t.partialWasThere) t.resumeFrom = FindResumePoint(t.partialFile, t.order.url);
                }
                if (!t.isFile && t.order.connectionsAhead) {
                    impl.warm->WarmFor(t.url);
                    t.order.warm = impl.warm.get();
                }
                t.resume = [resumes = resumes, id] { resumes->Push(id); };
                t.setupError = Configure(t);
                if (t.setupError == CURLE_OK && curl_multi_add_handle(multi, t.easy) != CURLM_OK)
                    t.setupError = CURLE_FAILED_INIT;
                if (t.setupError != CURLE_OK) {
                    finished.push_back(TakeOutcome(t, t.setupError));
                    return;
                }
                CountIn(id, t.order.url);
                transfers.emplace(id, std::move(transfer));
            } catch (const std::exception& e) {
                TransferOutcome failure;
                failure.id = id;
                failure.state = state;
                failure.result = RequestResult::ConnectionError;
                failure.error = std::string("cannot start the transfer: ") + e.what();
                finished.push_back(std::move(failure));
            }
        }

        void Remove(std::uint64_t id) {
            auto it = transfers.find(id);
            if (it == transfers.end()) return;
            CountOut(id, nullptr);
            curl_multi_remove_handle(multi, it->second->easy);
            const std::string discard = it->second->order.discardPartialWhenCancelled ? it->second->partialFile : "";
            transfers.erase(it);
            if (!discard.empty()) RemovePartial(discard);
        }

        void CollectFinished(std::vector<TransferOutcome>& finished) {
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                // Copied out: removing the handle below ends the message's life.
                const CURLcode code = message->data.result;
                void* user = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &user);
                auto it = transfers.find(static_cast<Transfer*>(user)->order.id);
                if (it == transfers.end()) continue;
                std::unique_ptr<Transfer> owned = std::move(it->second);
                transfers.erase(it);
                CountOut(owned->order.id, owned->easy);
                curl_multi_remove_handle(multi, owned->easy);
                if (RestartsWhole(*owned, code)) {
                    // The first try may have left a partial file: looked for again.
                    owned->order.noPartialYet = false;
                    Launch(std::move(owned->order), false, finished);
                    continue;
                }
                const CURLcode finalCode = FinishPartial(*owned, code);
                finished.push_back(TakeOutcome(*owned, finalCode));
            }
        }
    };

    std::vector<std::unique_ptr<Lane>> lanes;

    std::int64_t Frame() const { return frameCounter ? frameCounter() : -1; }

    ~Impl() {
        for (auto& lane : lanes) lane->Stop();
        // Finished just before their request was cancelled and never handed over: the
        // process may end before another frame would have dropped them.
        for (const TransferOutcome& outcome : completed)
            if (Cancelled(outcome)) DropCancelled(outcome);
        lanes.clear();
    }

    // A request cancelled (or started anew) since its transfer finished.
    bool Cancelled(const TransferOutcome& outcome) const {
        auto it = active.find(outcome.state.get());
        return it == active.end() || it->second.id != outcome.id;
    }

    // What the transfer wrote goes with the request that was cancelled: a finished body
    // in its file, or the partial file and sidecar a failed one leaves to be continued.
    // Not when a request started since then writes the same file.
    void DropCancelled(const TransferOutcome& outcome) const {
        if (!outcome.state->discardPartialWhenCancelled || outcome.partialFile.empty()) return;
        for (const auto& [request, entry] : active)
            if (request->resumeFile == outcome.partialFile) return;
        RemovePartial(outcome.partialFile);
    }

    // Local files all go to the first lane: read by one thread they finish in the order
    // they were started, as they always did.
    std::size_t LaneFor(const TransferOrder& order) const {
        if (lanes.size() < 2) return 0;
        if (StartsWithIgnoringCase(order.url, "file://") || order.url.find("://") == std::string::npos) return 0;
        const std::size_t key = order.resumeFile.empty() ? order.id : std::hash<std::string>{}(order.resumeFile);
        return key % lanes.size();
    }
};

CurlTransport::CurlTransport(FrameCounter frameCounter) : impl_(std::make_unique<Impl>()) {
    InitCurlOnce();
    impl_->owner = this;
    impl_->frameCounter = std::move(frameCounter);
    const std::size_t lanes = LaneCount();
    for (std::size_t i = 0; i < lanes; ++i)
        impl_->lanes.push_back(std::make_unique<Impl::Lane>(*impl_, kMaxConnectionsPerHost / static_cast<long>(lanes)));
    for (auto& lane : impl_->lanes) lane->Begin();
}

CurlTransport::~CurlTransport() = default;

void CurlTransport::TrustAuthorities(const std::string& bundleFile) { impl_->trusted.Add(bundleFile); }

void CurlTransport::OpenConnectionsAhead(bool open) { impl_->connectionsAhead = open; }

void CurlTransport::KeepTlsSessionsIn(const std::string& folder) {
    impl_->sessions = folder.empty() ? nullptr : std::make_shared<TlsSessions>(folder);
}

void CurlTransport::Start(const std::shared_ptr<RequestState>& request) {
    if (!request || request->released || request->IsDone() || impl_->active.count(request.get())) return;
    TransferOrder order;
    order.id = ++impl_->nextId;
    order.state = request;
    order.url = request->url;
    order.kind = request->kind;
    order.resumeFile = request->resumeFile;
    order.discardPartialWhenCancelled = request->discardPartialWhenCancelled;
    order.noPartialYet = request->noPartialYet;
    order.ifNoneMatch = request->ifNoneMatch;
    order.ifModifiedSince = request->ifModifiedSince;
    order.headOnly = request->headOnly;
    order.sink = request->sink;
    order.ahead = request->madeAhead;
    if (order.sink) order.gate = std::make_shared<SinkGate>();
    order.limits = Limits();
    order.authorities = impl_->trusted.Current();
    order.sessions = impl_->sessions;
    order.connectionsAhead = impl_->connectionsAhead;

    request->started = true;
    request->announcesDone = true;
    if (request->frameStarted < 0) request->frameStarted = impl_->Frame();
    request->startedAt = std::chrono::steady_clock::now();
    request->body.clear();
    request->resumedAt = 0;
    request->totalBytes = 0;
    request->bodyInFile = false;
    request->noSpace = false;
    const std::size_t lane = impl_->LaneFor(order);
    impl_->active.emplace(request.get(), Impl::Active{order.id, order.gate, lane});
    impl_->lanes[lane]->Queue(std::move(order));
    NotifyStarted(request);
}

void CurlTransport::Cancel(RequestState& request) {
    auto it = impl_->active.find(&request);
    if (it == impl_->active.end()) return;
    const Impl::Active cancelled = std::move(it->second);
    impl_->active.erase(it);
    // Waits for a sink call under way to return; none follows.
    if (cancelled.gate) {
        std::lock_guard lock(cancelled.gate->mutex);
        cancelled.gate->closed = true;
    }
    impl_->lanes[cancelled.lane]->Queue(CancelCommand{cancelled.id});
}

void CurlTransport::Advance() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->handing.swap(impl_->completed);
    }
    for (TransferOutcome& outcome : impl_->handing) {
        if (impl_->Cancelled(outcome)) {
            impl_->DropCancelled(outcome);
            continue;
        }
        impl_->active.erase(outcome.state.get());
        RequestState& state = *outcome.state;
        state.result = outcome.result;
        state.responseCode = outcome.responseCode;
        state.error = std::move(outcome.error);
        state.body = std::move(outcome.body);
        state.resumedAt = outcome.resumedAt;
        state.totalBytes = outcome.totalBytes;
        state.receivedBytes = outcome.receivedBytes;
        state.bodyInFile = outcome.bodyInFile;
        state.noSpace = outcome.noSpace;
        state.completionOrder = ++impl_->completions;
        state.frameCompleted = impl_->Frame();
        state.finishedAt = outcome.finishedAt;
        state.handedOverAt = std::chrono::steady_clock::now();
        state.etag = std::move(outcome.etag);
        state.lastModified = std::move(outcome.lastModified);
        state.Announce();
        NotifyCompleted(outcome.state);
    }
    impl_->handing.clear();
}

bool CurlTransport::Busy() const { return !impl_->active.empty(); }

}  // namespace bs

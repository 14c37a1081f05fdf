// The transport's limits against a hostile or broken server: every transfer ends, and
// no body grows past its ceiling, however the server behaves.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "tests/backends/curl/transport_fixture.h"
#include "tests/support/gzip/gzip_writer.h"
#include "tests/support/content_server/temp_dir.h"
#include "tests/support/wait/step_until.h"

namespace bs::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Short limits, so each fault ends in about a second.
TransferLimits QuickLimits() {
    TransferLimits limits;
    limits.connectTimeout = milliseconds(500);
    limits.lowSpeedBytes = 1024;
    limits.lowSpeedTime = seconds(1);
    limits.transferTimeout = seconds(20);
    return limits;
}

class TransferLimitsTest : public TransportTest {
protected:
    // Starts url and steps the transport until it completes; the deadline is far above
    // every limit, so a transfer that hangs fails the wait instead of the suite.
    std::shared_ptr<RequestState> FetchWithin(std::string url, BodyKind kind = BodyKind::File) {
        auto state = std::make_shared<RequestState>();
        state->url = std::move(url);
        state->kind = kind;
        transport.Start(state);
        EXPECT_TRUE(StepUntil([&] { return state->IsDone(); }, [&] { Turn(); }, seconds(30))) << state->url;
        return state;
    }
};

struct TimeFault {
    const char* name;
    void (*inject)(ContentServer&, const std::string& path);
    void (*limit)(TransferLimits&);
};

class TimeFaultTest : public TransferLimitsTest, public ::testing::WithParamInterface<TimeFault> {};

TEST_P(TimeFaultTest, EndsAsAConnectionErrorWithinItsLimit) {
    server.WriteFile("HotUpdate/file.bytes", std::string(64 * 1024, 'x'));
    TransferLimits limits = QuickLimits();
    GetParam().limit(limits);
    transport.SetLimits(limits);
    GetParam().inject(server, "/HotUpdate/file.bytes");

    const auto started = Clock::now();
    auto state = FetchWithin(server.BaseUrl() + "HotUpdate/file.bytes");
    EXPECT_EQ(state->result, RequestResult::ConnectionError) << state->error;
    EXPECT_FALSE(state->error.empty());
    EXPECT_TRUE(state->body.size() < 64 * 1024);
    // Well before the wait's own deadline: the limit ended it, not the test.
    EXPECT_LT(Clock::now() - started, seconds(15));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TimeFaultTest,
    ::testing::Values(
        TimeFault{"NoAnswerAtAll", [](ContentServer& s, const std::string& p) { s.Delay(p, std::chrono::hours(1)); },
                  [](TransferLimits&) {}},
        TimeFault{"HeadersThenSilence", [](ContentServer& s, const std::string& p) { s.Stall(p); },
                  [](TransferLimits&) {}},
        TimeFault{"OneByteAtATime", [](ContentServer& s, const std::string& p) { s.Trickle(p, milliseconds(20)); },
                  [](TransferLimits&) {}},
        // Fast enough for the low-speed rule, so only the overall ceiling ends it.
        TimeFault{"SteadyButEndless", [](ContentServer& s, const std::string& p) { s.Trickle(p, milliseconds(2)); },
                  [](TransferLimits& l) {
                      l.lowSpeedBytes = 1;
                      l.transferTimeout = milliseconds(1500);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// A listener whose accept queue is full and never drained: the kernel drops further
// connection attempts, so connecting never completes.
class FullListener {
public:
    FullListener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 0);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        for (int& filler : fillers_) {
            filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // Let the fillers' handshakes land in the queue before the test connects.
        usleep(100 * 1000);
    }
    ~FullListener() {
        for (int filler : fillers_) close(filler);
        close(fd_);
    }
    int Port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
    int fillers_[4] = {};
};

TEST_F(TransferLimitsTest, AConnectionThatNeverCompletesEndsAtTheConnectTimeout) {
    FullListener listener;
    transport.SetLimits(QuickLimits());
    const auto started = Clock::now();
    auto state = FetchWithin("http://127.0.0.1:" + std::to_string(listener.Port()) + "/x");
    EXPECT_EQ(state->result, RequestResult::ConnectionError) << state->error;
    EXPECT_LT(Clock::now() - started, seconds(15));
}

// What the body is, how it is sent and read, and whether it fits its ceiling.
struct BodyCase {
    const char* name;
    BodyKind kind;
    std::size_t bodyBytes;  // after the encoding is undone
    bool gzipEncoded;
    bool readAsFile;
    RequestResult expected;
};

class BodyCeilingTest : public TransferLimitsTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(BodyCeilingTest, ABodyPastItsCeilingEndsAsADataProcessingError) {
    const BodyCase& c = GetParam();
    TransferLimits limits = QuickLimits();
    limits.maxDocumentBytes = 64 * 1024;
    limits.maxFileBytes = 1024 * 1024;
    transport.SetLimits(limits);

    std::string url;
    TempDir folder;
    if (c.readAsFile) {
        url = (folder.Path() / "file.bytes").string();
        std::ofstream(url, std::ios::binary) << std::string(c.bodyBytes, 'z');
    } else {
        server.WriteFile("HotUpdate/file.bytes", c.gzipEncoded ? GzipOfZeros(c.bodyBytes) : Bytes(c.bodyBytes, 'z'));
        if (c.gzipEncoded) server.EncodeAsGzip("/HotUpdate/file.bytes");
        url = server.BaseUrl() + "HotUpdate/file.bytes";
    }
    auto state = FetchWithin(url, c.kind);
    EXPECT_EQ(state->result, c.expected) << state->error;
    if (c.expected == RequestResult::Success) {
        EXPECT_EQ(state->body.size(), c.bodyBytes);
    } else {
        EXPECT_NE(state->error.find("ceiling"), std::string::npos) << state->error;
        EXPECT_LE(state->body.size(), limits.MaxBody(c.kind));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyCeilingTest,
    ::testing::Values(
        BodyCase{"FileAtItsCeiling", BodyKind::File, 1024 * 1024, false, false, RequestResult::Success},
        BodyCase{"FileOneBytePast", BodyKind::File, 1024 * 1024 + 1, false, false, RequestResult::DataProcessingError},
        BodyCase{"DocumentPastTheDocumentCeiling", BodyKind::Document, 100 * 1024, false, false,
                 RequestResult::DataProcessingError},
        BodyCase{"TheSameSizeIsFineForAFile", BodyKind::File, 100 * 1024, false, false, RequestResult::Success},
        BodyCase{"EncodedBodyThatFits", BodyKind::File, 512 * 1024, true, false, RequestResult::Success},
        // 256 MiB of zeros in about 256 KiB on the wire.
        BodyCase{"EncodedBomb", BodyKind::Document, std::size_t{256} << 20, true, false,
                 RequestResult::DataProcessingError},
        BodyCase{"LocalFilePastTheCeiling", BodyKind::File, 2 * 1024 * 1024, false, true,
                 RequestResult::DataProcessingError}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bs::test

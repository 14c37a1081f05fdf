// What one frame pays the curl transport while a boot's requests are in flight: every
// request is started against a loopback server that answers the headers and then holds
// the body, so the few connections a host gets stay busy and the rest of the requests
// wait their turn. Advance then only hands over what has finished; its cost must not
// grow with the requests in flight.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backends/curl/curl_transport.h"
#include "tests/support/content_server/content_server.h"

namespace {

void AdvanceWithRequestsInFlight(benchmark::State& state) {
    const auto inFlight = static_cast<std::size_t>(state.range(0));
    bs::test::ContentServer server;
    server.WriteFile("HotUpdate/held.bytes", std::string_view("held until the server stops"));
    server.Stall("/HotUpdate/held.bytes");
    bs::CurlTransport transport;
    std::vector<std::shared_ptr<bs::RequestState>> requests;
    for (std::size_t i = 0; i < inFlight; ++i) {
        auto request = std::make_shared<bs::RequestState>();
        request->url = server.BaseUrl() + "HotUpdate/held.bytes";
        transport.Start(request);
        requests.push_back(std::move(request));
    }
    // Measured once the connections are open and held.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.RequestLog().size() < std::min<std::size_t>(inFlight, 6) &&
           std::chrono::steady_clock::now() < deadline) {
        transport.Advance();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto _ : state) transport.Advance();
    state.counters["in_flight"] = static_cast<double>(inFlight);
    state.counters["busy"] = transport.Busy() ? 1 : 0;
}

BENCHMARK(AdvanceWithRequestsInFlight)->Arg(100)->Arg(1600)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

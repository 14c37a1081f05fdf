/*
 * Records the first stop signal in a flag that the program polls, and exits from the handler on
 * the second.
 */
#include "player/stop_signal.h"

#include <signal.h>
#include <unistd.h>

namespace bs::player {
namespace {

volatile sig_atomic_t received = 0;
struct sigaction previousInt {};
struct sigaction previousTerm {};

void OnSignal(int signal) {
    // _exit may be called in a signal handler, unlike exit. The status follows the shell's
    // convention: SIGINT, 2, gives 130.
    if (received != 0) _exit(128 + signal);
    received = signal;
}

}  // namespace

StopSignal::StopSignal() {
    // Cleared before the handlers go in, so an earlier signal does not count.
    received = 0;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

StopSignal::~StopSignal() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}

int StopSignal::Received() { return received; }

}  // namespace bs::player

#pragma once
// A real-time clock that moves only when the test sets it; provide it as the
// RealtimeClock service.
#include "platform/time.h"

namespace bs::test {

class ManualClock : public RealtimeClock {
public:
    double SecondsSinceStartup() override { return seconds; }
    double seconds = 0;
};

}  // namespace bs::test

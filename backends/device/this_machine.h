#pragma once
// The facts of the machine the program runs on, read from the system (uname, the host
// name, the processors and memory it reports).
#include "platform/device.h"

namespace bs {

class ThisMachine : public SystemInfo {
public:
    SystemFacts Facts() override;
};

}  // namespace bs

/*
 * Fills one record from separate system queries; a failed uname, gethostname or sysconf leaves its
 * own field at the default and does not stop the rest.
 */
#include "backends/device/this_machine.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <thread>

namespace bs {

SystemFacts ThisMachine::Facts() {
    SystemFacts facts;
    utsname system{};
    if (uname(&system) == 0)
        facts.operatingSystem = std::string(system.sysname) + " " + system.release + " " + system.machine;
    char host[256] = {};
    // The last byte is held back, so a name cut to fit still ends in NUL.
    if (gethostname(host, sizeof host - 1) == 0) facts.deviceName = host;
    facts.processorCount = static_cast<int>(std::thread::hardware_concurrency());
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) facts.memoryBytes = static_cast<std::int64_t>(pages) * pageSize;
    return facts;
}

}  // namespace bs

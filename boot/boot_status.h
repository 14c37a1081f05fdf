#pragma once
// Where the boot sequence stands, as the player and the tests observe it from outside.

namespace bs {

class BootStatus {
public:
    // The game's root object exists.
    static bool GameStarted();
    // A routine of the loader, the loading screen or the bundle fetcher is waiting, or
    // the boot supervisor has a boot to judge or a retry due.
    static bool Waiting();
    // The same without the supervisor: what the supervisor itself watches.
    static bool StagesWaiting();
    // Nothing more will happen by itself: nothing is waiting and no game runs.
    static bool Halted() { return !GameStarted() && !Waiting(); }
};

}  // namespace bs

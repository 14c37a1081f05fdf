// Stages whose own files have not been written yet. Each one hands straight on to its
// continuation, so the chain runs end to end; each moves to its own file when built.
#include "boot/load_dll.h"

namespace bs {

// Hands straight on until the background-animation stage is built.
void LoadDll::LoadBgAni(StageCallback callback) {
    if (callback) callback();
}

// Hands straight on until the background-picture stage is built.
void LoadDll::LoadBg(StageCallback callback) {
    if (callback) callback();
}

// Hands straight on until the logo stage is built.
void LoadDll::LoadLogo(StageCallback callback) {
    if (callback) callback();
}

}  // namespace bs

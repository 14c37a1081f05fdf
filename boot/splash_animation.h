#pragma once
// The background-animation stage, right after the configuration: the bundle fetcher
// that the scene set on the loader (bgABWebRequest) obtains the bundle, and the loading
// screen instantiates "BGAnimation.prefab" from it. It never ends the sequence: no
// fetcher, or no bundle, counts as done.
#include "fetch/fetch_callbacks.h"

namespace bs {

class BootContext;

void LoadBgAni(BootContext& boot, StageCallback callback);

}  // namespace bs

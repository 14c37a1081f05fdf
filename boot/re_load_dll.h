#pragma once
// Placed in a scene to (re)start the boot sequence when it starts: on the live loader
// when there is one, otherwise by loading the start scene, which brings a loader.
#include "platform/component.h"

namespace bs {

class ReLoadDll : public Component {
protected:
    void OnStarted() override;
};

}  // namespace bs

#pragma once
// A placeholder that removes itself as soon as it starts (its object stays), so it
// shows nothing in the application.
#include "platform/component.h"

namespace bs {

class EditorStatsTips : public Component {
protected:
    void OnStarted() override;
};

}  // namespace bs

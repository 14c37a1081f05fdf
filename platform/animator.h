// Header only: a component kind the engine registers (engine/runtime_types.cpp).
#pragma once
// The animation state machine of an object, as far as the game and the debugger
// touch it: its playback speed.
#include "platform/component.h"
#include "platform/template.h"

namespace bs {

class Animator : public Component {
public:
    // 1 is normal speed, 0 holds the pose, negative plays backwards.
    float speed = 1;
    void Fields(FieldVisitor& v) override { v.Field("speed", speed); }
};

}  // namespace bs

#pragma once
// Wiring of the native bridge into the engine: the component kinds "AndroidMgr",
// "AndroidMsgReceive" and "NativeBridgeStarter", and the built-in templates
// "Prefab/AndroidMgr" and "Prefab/AndroidMsgReceive" (whose object is named
// "AndroidMsgReceive", the name the host sends to).
#include "platform/component.h"

namespace bs {

// Safe to call more than once.
void RegisterNativeBridge();
// Clears the class-wide slots and the payload-logging switch.
void ResetNativeBridgeStatics();

// Placed in the start scene: when created, makes the outbound bridge and the inbound
// receiver from their templates, each unless a live one exists already. Both survive
// scene loads, so a start scene loaded again keeps the game's handlers, a pending
// identifier request and the message cache.
class NativeBridgeStarter : public Component {
protected:
    void OnCreated() override;
};

}  // namespace bs

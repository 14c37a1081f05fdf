/*
 * Requests destruction of the component, not its object, from the start notification.
 */
#include "overlays/editor_stats_tips.h"

#include "platform/scene.h"

namespace bs {

void EditorStatsTips::OnStarted() { Destroy(*this); }

}  // namespace bs

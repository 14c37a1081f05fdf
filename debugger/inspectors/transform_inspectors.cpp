// Inspectors of an object's placement: the transform and the UI rectangle transform.
#include <string>

#include "debugger/inspectors/inspectors.h"
#include "platform/game_object.h"

namespace bs {

namespace {
// Draws editable rows for a plain transform and for a UI rectangle transform, and writes back what
// each row returns on every GUI pass, edited or not. The target is fetched again on each pass, and
// a missing one ends the pass before anything is drawn. The plain transform's child count is taken
// in OnEnable and keeps that value while the rows are drawn, whereas the rectangle inspector
// counts again on each pass.
constexpr float kStep = 0.1f;
}  // namespace

void DebuggerTransform::OnEnable() {
    Bind();
    if (_target) _childCount = static_cast<std::int32_t>(_target->gameObject().ChildCount());
}

void DebuggerTransform::OnDebuggerGUI() {
    Transform* transform = _target.Get();
    if (!transform) return;
    Gui& gui = GUI();
    LabelRow("ChildCount: " + std::to_string(_childCount));
    transform->SetPosition(VectorRow("Position:", transform->Position()));
    RotationRow(*transform);
    transform->localScale = VectorRow("Scale:", transform->localScale);

    // Held buttons report on every pass; each report is one step along the object's own axis.
    struct Move {
        const char* label;
        Vector3 delta;
    };
    static constexpr Move kMoves[] = {{"x-", {-kStep, 0, 0}}, {"x+", {kStep, 0, 0}}, {"y-", {0, -kStep, 0}},
                                      {"y+", {0, kStep, 0}},  {"z-", {0, 0, -kStep}}, {"z+", {0, 0, kStep}}};
    gui.BeginHorizontal();
    // The step is per report and not scaled by time: ten reports of "x+" move the object 10 * 0.1
    // = 1 unit.
    for (const Move& move : kMoves)
        if (gui.RepeatButton(move.label)) transform->TranslateSelf(move.delta);
    gui.EndHorizontal();
}

void DebuggerRectTransform::OnDebuggerGUI() {
    RectTransform* rect = _target.Get();
    if (!rect) return;
    Transform& transform = rect->gameObject().transform();
    LabelRow("ChildCount: " + std::to_string(rect->gameObject().ChildCount()));
    transform.SetPosition(VectorRow("Position:", transform.Position()));
    RotationRow(transform);
    transform.localScale = VectorRow("Scale:", transform.localScale);
    rect->SetAnchoredPosition3D(VectorRow("AnchoredPosition:", rect->AnchoredPosition3D()));
    rect->sizeDelta = Vector2Row("SizeDelta:", rect->sizeDelta);
}

}  // namespace bs

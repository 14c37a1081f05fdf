/*
 * Declares one inspector class per component kind, on top of a typed base that narrows the page's
 * general Target. Most of the classes only bind in OnEnable; the others also have fields for
 * values kept between passes. CustomDebuggerAttribute::All pairs the classes with their kinds, so
 * a new inspector declared here is not used until it is bound there or through Register.
 */
#pragma once
// The seventeen inspectors of the engine's component kinds. Each binds `_target` to
// Target viewed as its kind (nullptr for another kind, which then draws nothing) and
// gathers once, in OnEnable, the values that cost work to read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "debugger/inspectors/debugger_component_base.h"
#include "platform/animator.h"
#include "platform/audio.h"
#include "platform/particle_system.h"
#include "platform/rendering.h"
#include "platform/ui.h"

namespace bs {

// "2: Shop / Open()" for the second listener; a listener whose target object is
// missing reads "None" in its place.
std::vector<std::string> ListenerTexts(const std::vector<const PersistentListener*>& listeners);

// Spares the drawing methods a cast on each pass. A derived class has to call Bind in its
// OnEnable; until then _target refers to nothing.
template <class T>
class TypedInspector : public DebuggerComponentBase {
protected:
    // Needs Target to be set first. The cast also accepts a subclass of T, although the page picks
    // inspectors by exact type; a null Target simply gives a null _target.
    void Bind() { _target = Ref<T>(dynamic_cast<T*>(Target.Get())); }
    Ref<T> _target;
};

// Like the other classes with an inline OnEnable, this one keeps no state besides _target, so what
// it draws of the component is read anew on each pass.
class DebuggerAnimator : public TypedInspector<Animator> {
public:
    void OnEnable() override { Bind(); }
    void OnDebuggerGUI() override;
};

class DebuggerAudioSource : public TypedInspector<AudioSource> {
public:
    void OnEnable() override { Bind(); }
    void OnDebuggerGUI() override;
};

class DebuggerButton : public TypedInspector<UIButton> {
public:
    void OnEnable() override;
    void OnDebuggerGUI() override;

private:
    std::int32_t _onClickEventCount = 0;
    std::vector<std::string> _onClickEvents;
};

class DebuggerCamera : public TypedInspector<Camera> {
public:
    void OnEnable() override { Bind(); }
    void OnDebuggerGUI() override;
};

class DebuggerImage : public TypedInspector<UIImage> {
public:
    void OnEnable() override { Bind(); }
    void OnDebuggerGUI() override;
};

class DebuggerInputField : public TypedInspector<UIInputField> {
public:
    void OnEnable() override { Bind(); }
    void OnDebuggerGUI() override;
};

class DebuggerLight : public TypedInspector<Light> {
public:
    void OnEnable() override { Bind(); }
    void OnDebuggerGUI() override;
};

class DebuggerMeshFilter : public TypedInspector<MeshFilter> {
public:
    void OnEnable() override;
    void OnDebuggerGUI() override;

private:
    // Kept as text, ready for its label, and taken from the mesh present at OnEnable; "0" when
    // there is none.
    std::string _vertexCount;
};

class DebuggerMeshRenderer : public TypedInspector<MeshRenderer> {
public:
    void OnEnable() override { Bind(); }
    void OnDebuggerGUI() override;
};

class DebuggerParticleSystem : public TypedInspector<ParticleSystem> {
public:
    void OnEnable() override;
    void OnDebuggerGUI() override;

private:
    // Optional because there is no module to hold before OnEnable, nor after it when Target is not
    // a particle system.
    std::optional<ParticleSystem::MainModule> _mainModule;
};

class DebuggerRectTransform : public TypedInspector<RectTransform> {
public:
    void OnEnable() override { Bind(); }
    void OnDebuggerGUI() override;
};

// Bindings match the exact component type, so skinned renderers need their own class; the rows
// common to both renderers come from RendererRows.
class DebuggerSkinnedMeshRenderer : public TypedInspector<SkinnedMeshRenderer> {
public:
    void OnEnable() override { Bind(); }
    void OnDebuggerGUI() override;
};

class DebuggerSlider : public TypedInspector<UISlider> {
public:
    void OnEnable() override { Bind(); }
    void OnDebuggerGUI() override;
};

class DebuggerText : public TypedInspector<UIText> {
public:
    void OnEnable() override { Bind(); }
    void OnDebuggerGUI() override;
};

class DebuggerTextMesh : public TypedInspector<TextMesh> {
public:
    void OnEnable() override { Bind(); }
    void OnDebuggerGUI() override;
};

class DebuggerToggle : public TypedInspector<UIToggle> {
public:
    void OnEnable() override;
    void OnDebuggerGUI() override;

private:
    std::int32_t _onValueChangedEventCount = 0;
    std::vector<std::string> _onValueChangedEvents;
};

class DebuggerTransform : public TypedInspector<Transform> {
public:
    void OnEnable() override;
    void OnDebuggerGUI() override;

private:
    std::int32_t _childCount = 0;
};

}  // namespace bs

/*
 * Puts together the list of inspector bindings: a fixed table of built-in ones, followed by
 * whatever was passed to Register. All builds a new vector on each call, so a binding registered
 * afterwards is absent from lists already taken.
 */
#include "debugger/inspectors/custom_debugger_attribute.h"

#include "debugger/inspectors/inspectors.h"

namespace bs {

namespace {
// Being local to the function, the vector is built on first use, so Register also works from the
// initializer of a global in another source file.
std::vector<CustomDebuggerAttribute>& Registered() {
    static std::vector<CustomDebuggerAttribute> registered;
    return registered;
}
}  // namespace

std::vector<CustomDebuggerAttribute> CustomDebuggerAttribute::All() {
    std::vector<CustomDebuggerAttribute> all{
        Bind<DebuggerAnimator, Animator>(),
        Bind<DebuggerAudioSource, AudioSource>(),
        Bind<DebuggerButton, UIButton>(),
        Bind<DebuggerCamera, Camera>(),
        Bind<DebuggerImage, UIImage>(),
        Bind<DebuggerInputField, UIInputField>(),
        Bind<DebuggerLight, Light>(),
        Bind<DebuggerMeshFilter, MeshFilter>(),
        Bind<DebuggerMeshRenderer, MeshRenderer>(),
        Bind<DebuggerParticleSystem, ParticleSystem>(),
        Bind<DebuggerRectTransform, RectTransform>(),
        Bind<DebuggerSkinnedMeshRenderer, SkinnedMeshRenderer>(),
        Bind<DebuggerSlider, UISlider>(),
        Bind<DebuggerText, UIText>(),
        Bind<DebuggerTextMesh, TextMesh>(),
        Bind<DebuggerToggle, UIToggle>(),
        Bind<DebuggerTransform, Transform>(),
    };
    all.insert(all.end(), Registered().begin(), Registered().end());
    return all;
}

void CustomDebuggerAttribute::Register(CustomDebuggerAttribute binding) { Registered().push_back(std::move(binding)); }

}  // namespace bs

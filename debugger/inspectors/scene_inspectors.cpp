// Inspectors of the scene kinds: animator, audio source, camera, light, meshes and
// their renderers, particle system, 3D text.
#include <string>

#include "debugger/inspectors/inspectors.h"

namespace bs {

void DebuggerAnimator::OnDebuggerGUI() {
    // Fetched anew on each pass and tested before use, since the reference may be empty; the
    // inspectors below follow the same pattern.
    Animator* animator = _target.Get();
    if (!animator) return;
    EnabledHeader(*animator);
    animator->speed = FloatRow("Speed: ", animator->speed);
}

void DebuggerAudioSource::OnDebuggerGUI() {
    AudioSource* source = _target.Get();
    if (!source) return;
    Gui& gui = GUI();
    EnabledHeader(*source);
    gui.BeginHorizontal();
    gui.Label("Clip: ");
    // A source may have no clip, so the pointer is tested before its name is read.
    gui.Label(source->clip ? source->clip->Name() : std::string("None"));
    gui.EndHorizontal();

    gui.BeginHorizontal();
    // One place in the row holds either Pause or Play, depending on the state at the start of the
    // pass.
    if (source->IsPlaying()) {
        if (gui.Button("Pause")) source->Pause();
    } else if (gui.Button("Play")) {
        // Goes on from a pause; from the start otherwise.
        if (source->PlayState() == AudioSource::State::Paused)
            source->UnPause();
        else
            source->Play();
    }
    if (gui.Button("Replay")) {
        // Stopping first makes this a start from the beginning even when paused, where the Play
        // button would resume.
        source->Stop();
        source->Play();
    }
    if (gui.Button("Stop")) source->Stop();
    gui.EndHorizontal();

    source->mute = ToggleRow("Mute", source->mute);
    source->loop = ToggleRow("Loop", source->loop);
    source->SetVolume(FloatRow("Volume: ", source->Volume()));
    gui.BeginHorizontal();
    // The slider takes the volume read back after the row above stored it, so a number typed there
    // shows on the slider in the same pass.
    source->SetVolume(gui.HorizontalSlider(source->Volume(), 0, 1));
    gui.EndHorizontal();
}

void DebuggerCamera::OnDebuggerGUI() {
    Camera* camera = _target.Get();
    if (!camera) return;
    Gui& gui = GUI();
    EnabledHeader(*camera);
    gui.Label("Clear Flags: ");
    gui.BeginHorizontal();
    camera->clearFlags = EnumField(camera->clearFlags);
    gui.EndHorizontal();
    camera->fieldOfView = FloatRow("Field Of View: ", camera->fieldOfView);
    gui.BeginHorizontal();
    // The limits stay short of 0 and 180 degrees, where a perspective projection breaks down. The
    // slider starts from the value the text field has just stored.
    camera->fieldOfView = gui.HorizontalSlider(camera->fieldOfView, 1, 179);
    gui.EndHorizontal();
    camera->depth = FloatRow("Depth: ", camera->depth);
}

void DebuggerLight::OnDebuggerGUI() {
    Light* light = _target.Get();
    if (!light) return;
    Gui& gui = GUI();
    EnabledHeader(*light);
    // The type is a plain label and cannot be edited here. The rows below, the spot angle
    // included, are drawn for any type.
    gui.Label("Type: " + std::string(EnumName(light->type)));
    light->intensity = FloatRow("Intensity: ", light->intensity);
    light->range = FloatRow("Range: ", light->range);
    light->spotAngle = FloatRow("Spot Angle: ", light->spotAngle);
    gui.BeginHorizontal();
    gui.Label("Shadow: ");
    light->shadows = EnumField(light->shadows);
    gui.EndHorizontal();
}

void DebuggerMeshFilter::OnEnable() {
    Bind();
    // The tests run from left to right, so neither a missing target nor a missing mesh is
    // dereferenced. The vertices are counted only here, while the mesh name is read on each pass.
    _vertexCount = _target && _target->mesh ? std::to_string(_target->mesh->vertices.size()) : "0";
}

void DebuggerMeshFilter::OnDebuggerGUI() {
    MeshFilter* filter = _target.Get();
    if (!filter) return;
    LabelRow("Mesh: " + (filter->mesh ? filter->mesh->name : std::string("None")));
    LabelRow("Vertex Count: " + _vertexCount);
}

void DebuggerMeshRenderer::OnDebuggerGUI() {
    if (MeshRenderer* renderer = _target.Get()) RendererRows(*renderer);
}

void DebuggerSkinnedMeshRenderer::OnDebuggerGUI() {
    SkinnedMeshRenderer* renderer = _target.Get();
    if (!renderer) return;
    RendererRows(*renderer);
    // The skinned renderer adds only this row to the shared ones; the count is read on each pass.
    LabelRow("Bones: " + std::to_string(renderer->bones.size()));
}

void DebuggerParticleSystem::OnEnable() {
    Bind();
    // Taken once and reused by the Loop row; with no target it stays empty and that row is left
    // out.
    if (_target) _mainModule = _target->Main();
}

void DebuggerParticleSystem::OnDebuggerGUI() {
    ParticleSystem* particles = _target.Get();
    if (!particles) return;
    Gui& gui = GUI();
    gui.BeginHorizontal();
    // Unlike the audio inspector, this one does not tell paused from stopped: Play is called in
    // both cases.
    if (particles->IsPlaying()) {
        if (gui.Button("Pause")) particles->Pause();
    } else if (gui.Button("Play")) {
        particles->Play();
    }
    if (gui.Button("Restart")) {
        particles->Stop();
        particles->Play();
    }
    if (gui.Button("Stop")) particles->Stop();
    gui.EndHorizontal();
    LabelRow("Particles: " + std::to_string(particles->ParticleCount()));
    if (_mainModule) _mainModule->SetLoop(ToggleRow("Loop", _mainModule->Loop()));
}

// Draws no Enabled header, so it leaves the text colour as it finds it. Each row's result is
// assigned straight back to the field it came from.
void DebuggerTextMesh::OnDebuggerGUI() {
    TextMesh* mesh = _target.Get();
    if (!mesh) return;
    mesh->text = TextAreaRow("Text: ", mesh->text);
    mesh->offsetZ = FloatRow("Offset Z: ", mesh->offsetZ);
    mesh->characterSize = FloatRow("Character Size: ", mesh->characterSize);
    mesh->lineSpacing = FloatRow("Line Spacing: ", mesh->lineSpacing);
    mesh->tabSize = FloatRow("Tab Size: ", mesh->tabSize);
    // A whole number is required: typing 12.5 does not parse and leaves the size as it was.
    mesh->fontSize = IntRow("Font Size: ", mesh->fontSize);
}

}  // namespace bs

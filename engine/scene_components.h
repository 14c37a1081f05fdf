#pragma once
// Registers the engine's scene component kinds (camera, light, meshes, audio, particles,
// animator, 3D text) with templates, and every inspectable kind with the run-time types.
namespace bs {

void RegisterSceneComponents();

}  // namespace bs

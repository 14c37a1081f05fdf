// Link-time: defined once, in engine/rendering.cpp.
#pragma once
// The scene's rendering kinds as the game places them: cameras, lights, meshes and
// their renderers, and 3D text. They hold their settings; drawing them is not this
// engine's job on a desktop run, but the game and the debugger read and write them.
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/component.h"
#include "platform/enum_names.h"
#include "platform/game_object.h"
#include "platform/math.h"
#include "platform/object_ref.h"
#include "platform/template.h"

namespace bs {

enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };
template <>
struct EnumNames<CameraClearFlags> {
    static constexpr std::array values{
        std::pair{CameraClearFlags::Skybox, "Skybox"}, std::pair{CameraClearFlags::SolidColor, "SolidColor"},
        std::pair{CameraClearFlags::Depth, "Depth"}, std::pair{CameraClearFlags::Nothing, "Nothing"}};
};

enum class LightType { Spot = 0, Directional = 1, Point = 2, Area = 3 };
template <>
struct EnumNames<LightType> {
    static constexpr std::array values{std::pair{LightType::Spot, "Spot"},
                                       std::pair{LightType::Directional, "Directional"},
                                       std::pair{LightType::Point, "Point"}, std::pair{LightType::Area, "Area"}};
};

enum class LightShadows { None = 0, Hard = 1, Soft = 2 };
template <>
struct EnumNames<LightShadows> {
    static constexpr std::array values{std::pair{LightShadows::None, "None"}, std::pair{LightShadows::Hard, "Hard"},
                                       std::pair{LightShadows::Soft, "Soft"}};
};

enum class ShadowCastingMode { Off = 0, On = 1, TwoSided = 2, ShadowsOnly = 3 };
template <>
struct EnumNames<ShadowCastingMode> {
    static constexpr std::array values{
        std::pair{ShadowCastingMode::Off, "Off"}, std::pair{ShadowCastingMode::On, "On"},
        std::pair{ShadowCastingMode::TwoSided, "TwoSided"}, std::pair{ShadowCastingMode::ShadowsOnly, "ShadowsOnly"}};
};

class Camera : public Component {
public:
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    // Vertical, in degrees. Kept as written: the projection is what limits it.
    float fieldOfView = 60;
    // Cameras draw in increasing depth.
    float depth = 0;
    void Fields(FieldVisitor& v) override;
};

class Light : public Component {
public:
    LightType type = LightType::Point;
    float intensity = 1;
    float range = 10;
    float spotAngle = 30;
    LightShadows shadows = LightShadows::None;
    void Fields(FieldVisitor& v) override;
};

// Vertex data with a name; the built-in primitives are made by name.
class Mesh {
public:
    std::string name;
    std::vector<Vector3> vertices;
    // "Cube" (24 vertices, four per face), "Quad" (4) or "Triangle" (3); nullptr otherwise.
    static std::shared_ptr<Mesh> Primitive(std::string_view name);
};

class MeshFilter : public Component {
public:
    // nullptr: no mesh.
    std::shared_ptr<Mesh> mesh;
    // Template field "mesh": the name of a built-in primitive, "" for none.
    void Fields(FieldVisitor& v) override;
};

class MeshRenderer : public Component {
public:
    bool receiveShadows = true;
    ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;
    void Fields(FieldVisitor& v) override;
};

class SkinnedMeshRenderer : public Component {
public:
    bool receiveShadows = true;
    ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;
    // The transforms that deform the mesh.
    std::vector<Ref<Transform>> bones;
    // Template field "bones": paths of descendants ("Hips/Chest"), bound when the
    // component is created; a path that names nothing is logged and left out.
    void Fields(FieldVisitor& v) override;

protected:
    void OnCreated() override;

private:
    std::vector<std::string> bonePaths_;
};

// Text drawn in the scene as a mesh.
class TextMesh : public Component {
public:
    std::string text;
    float offsetZ = 0;
    float characterSize = 1;
    float lineSpacing = 1;
    float tabSize = 4;
    // 0: the font's own size.
    int fontSize = 0;
    void Fields(FieldVisitor& v) override;
};

}  // namespace bs

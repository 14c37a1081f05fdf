/*
 * Presents the settings of the rendering components to a FieldVisitor and builds the built-in
 * meshes. References travel as text: a mesh by name, resolved as soon as the visitor has changed
 * it, and bones by path, resolved later in OnCreated.
 */
#include "platform/rendering.h"

#include "platform/error.h"
#include "platform/log.h"

namespace bs {

void Camera::Fields(FieldVisitor& v) {
    EnumFieldByName(v, "clearFlags", clearFlags);
    v.Field("fieldOfView", fieldOfView);
    v.Field("depth", depth);
}

void Light::Fields(FieldVisitor& v) {
    EnumFieldByName(v, "type", type);
    v.Field("intensity", intensity);
    v.Field("range", range);
    v.Field("spotAngle", spotAngle);
    EnumFieldByName(v, "shadows", shadows);
}

namespace {
std::vector<Vector3> CubeVertices() {
    // Four corners per face, so every face has its own normals.
    std::vector<Vector3> vertices;
    // Gives 3 axes x 2 sides x 4 corners = 24 vertices. The other two coordinates follow
    // cyclically: for axis 1, `a` goes to index 2 and `b` to index 0.
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-0.5f, 0.5f})
            for (float a : {-0.5f, 0.5f})
                for (float b : {-0.5f, 0.5f}) {
                    float c[3];
                    c[axis] = side;
                    c[(axis + 1) % 3] = a;
                    c[(axis + 2) % 3] = b;
                    vertices.push_back({c[0], c[1], c[2]});
                }
    return vertices;
}
}  // namespace

// Names are case-sensitive, and an unknown one gives nullptr, which MeshFilter turns into an
// error.
std::shared_ptr<Mesh> Mesh::Primitive(std::string_view name) {
    auto mesh = std::make_shared<Mesh>();
    mesh->name = std::string(name);
    if (name == "Cube")
        mesh->vertices = CubeVertices();
    else if (name == "Quad")
        mesh->vertices = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}};
    else if (name == "Triangle")
        mesh->vertices = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}};
    else
        return nullptr;
    return mesh;
}

void MeshFilter::Fields(FieldVisitor& v) {
    std::string name = mesh ? mesh->name : "";
    v.Field("mesh", name);
    // An unchanged name leaves the mesh alone, so visiting a mesh that is not built in neither
    // replaces it nor raises.
    if (name == (mesh ? mesh->name : "")) return;
    if (name.empty()) {
        mesh = nullptr;
        return;
    }
    mesh = Mesh::Primitive(name);
    if (!mesh) throw Error("field 'mesh': no built-in mesh named '" + name + "' (Cube, Quad, Triangle)");
}

void MeshRenderer::Fields(FieldVisitor& v) {
    v.Field("receiveShadows", receiveShadows);
    EnumFieldByName(v, "shadowCastingMode", shadowCastingMode);
}

void SkinnedMeshRenderer::Fields(FieldVisitor& v) {
    v.Field("receiveShadows", receiveShadows);
    EnumFieldByName(v, "shadowCastingMode", shadowCastingMode);
    v.Field("bones", bonePaths_);
}

// Each path starts below this object and names one child per level.
void SkinnedMeshRenderer::OnCreated() {
    for (const std::string& path : bonePaths_) {
        GameObject* object = &gameObject();
        std::size_t start = 0;
        while (object && start <= path.size()) {
            std::size_t slash = path.find('/', start);
            if (slash == std::string::npos) slash = path.size();
            object = object->FindChild(std::string_view(path).substr(start, slash - start));
            // Steps past the slash: for "arm/hand" `start` goes 0, 4, 9, and 9 exceeds the length
            // 8, which ends the loop.
            start = slash + 1;
        }
        // A bone that is not found gets no entry, so indices in `bones` match the path list only
        // when every path resolves.
        if (object)
            bones.emplace_back(object->transform());
        else
            Log::Error("SkinnedMeshRenderer on '" + gameObject().Name() + "': no bone at '" + path + "'");
    }
    // The paths are used up here; from now on Fields presents an empty bone list.
    bonePaths_.clear();
}

void TextMesh::Fields(FieldVisitor& v) {
    v.Field("text", text);
    v.Field("offsetZ", offsetZ);
    v.Field("characterSize", characterSize);
    v.Field("lineSpacing", lineSpacing);
    v.Field("tabSize", tabSize);
    v.Field("fontSize", fontSize);
}

}  // namespace bs

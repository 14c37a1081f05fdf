/*
 * Converts between the platform's vector and quaternion types and those of glm, and computes the
 * world position and rotation of transforms. Only local values are stored: the getters walk up to
 * the root on every call, and the setters turn a world value into one relative to the parent.
 */
#include "platform/math.h"

#include <glm/gtc/quaternion.hpp>

#include "platform/game_object.h"

namespace bs {

namespace {
// The glm constructor takes w first, while Quaternion is filled with w last.
glm::quat ToGlm(const Quaternion& q) { return glm::quat(q.w, q.x, q.y, q.z); }
Quaternion FromGlm(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
glm::vec3 ToGlm(const Vector3& v) { return {v.x, v.y, v.z}; }
Vector3 FromGlm(const glm::vec3& v) { return {v.x, v.y, v.z}; }
}  // namespace

Quaternion Quaternion::FromEulerDegrees(const Vector3& euler) {
    return FromGlm(glm::quat(glm::radians(ToGlm(euler))));
}

Vector3 Quaternion::ToEulerDegrees() const { return FromGlm(glm::degrees(glm::eulerAngles(ToGlm(*this)))); }

Vector3 Transform::Position() const {
    glm::vec3 p = ToGlm(localPosition);
    for (const GameObject* parent = gameObject().Parent(); parent; parent = parent->Parent()) {
        const Transform& t = parent->transform();
        // Scale, then rotation, then offset: local (1,0,0) under an unrotated parent at (5,0,0)
        // with scale 2 gives (7,0,0).
        p = ToGlm(t.localRotation) * (p * ToGlm(t.localScale)) + ToGlm(t.localPosition);
    }
    return FromGlm(p);
}

Quaternion Transform::Rotation() const {
    glm::quat q = ToGlm(localRotation);
    // The parent goes on the left, so its rotation applies after the child's.
    for (const GameObject* parent = gameObject().Parent(); parent; parent = parent->Parent())
        q = ToGlm(parent->transform().localRotation) * q;
    return FromGlm(q);
}

void Transform::SetPosition(const Vector3& world) {
    const GameObject* parent = gameObject().Parent();
    if (!parent) {
        localPosition = world;
        return;
    }
    const Transform& pt = parent->transform();
    glm::vec3 relative = ToGlm(world) - ToGlm(pt.Position());
    // Undoes the steps of Position in reverse: for world x 7 and a parent at 5 with scale 2, 7 - 5
    // = 2, then 2 / 2 = 1.
    glm::vec3 local = glm::inverse(ToGlm(pt.Rotation())) * relative;
    // Divide by the parents' accumulated scale; a zero scale keeps the value unscaled.
    glm::vec3 scale(1.0f);
    for (const GameObject* p = parent; p; p = p->Parent()) scale *= ToGlm(p->transform().localScale);
    for (int i = 0; i < 3; ++i)
        if (scale[i] != 0) local[i] /= scale[i];
    localPosition = FromGlm(local);
}

void Transform::SetRotation(const Quaternion& world) {
    const GameObject* parent = gameObject().Parent();
    if (!parent) {
        localRotation = world;
        return;
    }
    localRotation = FromGlm(glm::inverse(ToGlm(parent->transform().Rotation())) * ToGlm(world));
}

// `delta` follows the object's own axes but is measured in world units, as SetPosition divides the
// parents' scale out again.
void Transform::TranslateSelf(const Vector3& delta) {
    const glm::vec3 world = ToGlm(Rotation()) * ToGlm(delta);
    SetPosition(FromGlm(ToGlm(Position()) + world));
}

}  // namespace bs

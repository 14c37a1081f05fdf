// Link-time: defined once, in engine/math.cpp.
#pragma once
// Plain value types for positions, rotations and scales. The engine does its maths
// with a vector library internally; the shell only moves these values around.

namespace bs {

struct Vector2 {
    float x = 0, y = 0;
    friend bool operator==(const Vector2&, const Vector2&) = default;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    friend bool operator==(const Vector3&, const Vector3&) = default;
};

// A unit quaternion; the identity by default.
struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    friend bool operator==(const Quaternion&, const Quaternion&) = default;
    static Quaternion FromEulerDegrees(const Vector3& euler);
    Vector3 ToEulerDegrees() const;
};

}  // namespace bs

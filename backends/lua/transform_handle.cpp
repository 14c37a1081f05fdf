/*
 * Exposes the placement and hierarchy of a game object to Lua through a handle that stores a
 * reference to the object, not the transform itself. RegisterTransformHandle ties the functions
 * below to one metatable, and must run on a state before handles pushed there are of use. A
 * script's call arrives as a C function, which finds the object through Owner, works on its
 * transform or its place in the tree, and pushes the result. Owner throws when the handle is wrong
 * or its object is gone, so the code that uses it runs inside Guarded.
 */
#include "backends/lua/transform_handle.h"

#include <string>
#include <string_view>

#include "backends/lua/game_object_handle.h"
#include "backends/lua/handle_type.h"
#include "backends/lua/lua_state.h"
#include "platform/error.h"

namespace bs::lua {

namespace {

// Registering, pushing, checking and collecting a handle must use this same name, or a pushed
// handle would not be recognised on the way back.
constexpr const char* kMetatable = "bs.Transform";

// The handle holds the object: a transform lives and dies with it.
GameObject& Owner(lua_State* L) {
    // Two failures are told apart: a null handle means the first argument is no transform, often a
    // '.' call in place of ':', while a handle whose Get() is null outlived its object.
    Ref<GameObject>* handle = TransformRefAt(L, 1);
    if (!handle) throw Error("expected a transform; call its methods with ':'");
    GameObject* object = handle->Get();
    if (!object) throw Error("the game object of this transform was destroyed");
    return *object;
}

// The read function is handed a const transform, so a getter cannot change the object it reports
// on.
template <class Read>
int Getter(lua_State* L, Read read) {
    return Guarded(L, [&] {
        PushVector3(L, read(Owner(L).transform()));
        return 1;
    });
}

template <class Write>
int Setter(lua_State* L, const char* what, Write write) {
    return Guarded(L, [&] {
        Transform& transform = Owner(L).transform();
        // The new value is the third argument, after the handle and the member's name, as in an
        // assignment t.position = v. Methods called with ':' find their first argument at 2
        // instead.
        write(transform, ReadVector3(L, 3, what));
        return 0;
    });
}

int Position(lua_State* L) {
    return Getter(L, [](const Transform& t) { return t.Position(); });
}
int SetPosition(lua_State* L) {
    return Setter(L, "position", [](Transform& t, const Vector3& v) { t.SetPosition(v); });
}
int LocalPosition(lua_State* L) {
    return Getter(L, [](const Transform& t) { return t.localPosition; });
}
int SetLocalPosition(lua_State* L) {
    return Setter(L, "localPosition", [](Transform& t, const Vector3& v) { t.localPosition = v; });
}
int EulerAngles(lua_State* L) {
    // Rotations are kept as quaternions, so the angles are worked out on each read and may differ
    // from those last assigned while describing the same rotation.
    return Getter(L, [](const Transform& t) { return t.Rotation().ToEulerDegrees(); });
}
int SetEulerAngles(lua_State* L) {
    return Setter(L, "eulerAngles",
                  [](Transform& t, const Vector3& v) { t.SetRotation(Quaternion::FromEulerDegrees(v)); });
}
int LocalEulerAngles(lua_State* L) {
    return Getter(L, [](const Transform& t) { return t.localRotation.ToEulerDegrees(); });
}
int SetLocalEulerAngles(lua_State* L) {
    return Setter(L, "localEulerAngles",
                  [](Transform& t, const Vector3& v) { t.localRotation = Quaternion::FromEulerDegrees(v); });
}
int LocalScale(lua_State* L) {
    return Getter(L, [](const Transform& t) { return t.localScale; });
}
int SetLocalScale(lua_State* L) {
    return Setter(L, "localScale", [](Transform& t, const Vector3& v) { t.localScale = v; });
}

int Parent(lua_State* L) {
    return Guarded(L, [&] {
        if (GameObject* parent = Owner(L).Parent())
            PushTransformHandle(L, *parent);
        else
            lua_pushnil(L);
        return 1;
    });
}

// A parent that is the object itself or one of its descendants would make a cycle.
void Reparent(GameObject& object, GameObject* parent, bool worldPositionStays) {
    // Walks from the new parent up to the root. With A above B above C, putting A under C visits
    // C, B, then A, and throws before anything changes. A null parent skips the loop and detaches
    // the object.
    for (GameObject* above = parent; above; above = above->Parent())
        if (above == &object) throw Error("cannot make '" + object.Name() + "' a child of itself or of its own child");
    object.SetParent(parent, worldPositionStays);
}

int SetParentMember(lua_State* L) {
    return Guarded(L, [&] {
        GameObject& object = Owner(L);
        // An assignment has no room for an option, so the world placement is kept, as SetParent
        // does by default.
        Reparent(object, GameObjectArgument(L, 3, "parent", true), true);
        return 0;
    });
}

int SetParent(lua_State* L) {
    return Guarded(L, [&] {
        GameObject& object = Owner(L);
        GameObject* parent = GameObjectArgument(L, 2, "SetParent", true);
        // A missing or nil third argument counts as true. Of the values given, only false turns it
        // off, since Lua treats 0 as true.
        const bool stays = lua_isnoneornil(L, 3) || lua_toboolean(L, 3);
        Reparent(object, parent, stays);
        return 0;
    });
}

int ChildCount(lua_State* L) {
    return Guarded(L, [&] {
        lua_pushinteger(L, static_cast<lua_Integer>(Owner(L).ChildCount()));
        return 1;
    });
}

int Children(lua_State* L) {
    return Guarded(L, [&] {
        GameObject& object = Owner(L);
        lua_createtable(L, static_cast<int>(object.ChildCount()), 0);
        for (std::size_t i = 0; i < object.ChildCount(); ++i) {
            PushTransformHandle(L, object.Child(i));
            // Lua lists start at 1, so child 0 goes to slot 1. The call pops the handle, which
            // leaves the table on top for the next round and for the return.
            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
        }
        return 1;
    });
}

// t:Find("Panel/Button"): a descendant by the names on the way down, or nil.
int Find(lua_State* L) {
    return Guarded(L, [&] {
        GameObject* at = &Owner(L);
        // Numbers are refused too, although lua_tostring would convert them.
        if (lua_type(L, 2) != LUA_TSTRING) throw Error("bad argument #1 to Find (name expected)");
        std::string_view path = lua_tostring(L, 2);
        // "Panel/Button" first looks up "Panel" and leaves "Button"; with no slash left, the whole
        // rest is the name and the path becomes empty. A name that is not found makes `at` null
        // and ends the walk.
        while (at && !path.empty()) {
            const auto slash = path.find('/');
            at = at->FindChild(path.substr(0, slash));
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        }
        // An empty path never leaves the starting object, and gives nil rather than the object
        // itself.
        if (at && at != &Owner(L))
            PushTransformHandle(L, *at);
        else
            lua_pushnil(L);
        return 1;
    });
}

int Translate(lua_State* L) {
    return Guarded(L, [&] {
        Transform& transform = Owner(L).transform();
        transform.TranslateSelf(ReadVector3(L, 2, "Translate"));
        return 0;
    });
}

int GameObjectOf(lua_State* L) {
    return Guarded(L, [&] {
        PushGameObjectHandle(L, Owner(L));
        return 1;
    });
}

// Goes around Owner, so a destroyed object, or a value that is no transform, answers false instead
// of raising an error.
int IsAlive(lua_State* L) {
    Ref<GameObject>* handle = TransformRefAt(L, 1);
    lua_pushboolean(L, handle && handle->Get() != nullptr);
    return 1;
}

int ToString(lua_State* L) {
    Ref<GameObject>* handle = TransformRefAt(L, 1);
    GameObject* object = handle ? handle->Get() : nullptr;
    if (object)
        lua_pushfstring(L, "Transform of '%s'", object->Name().c_str());
    else
        lua_pushliteral(L, "Transform (destroyed)");
    return 1;
}

int Collect(lua_State* L) { return CollectRef<GameObject>(L, kMetatable); }

}  // namespace

void RegisterTransformHandle(lua_State* L) {
    const luaL_Reg methods[] = {{"SetParent", SetParent}, {"Find", Find}, {"Translate", Translate},
                                {"IsAlive", IsAlive},     {nullptr, nullptr}};
    // A null third entry means the member has no setter. The row of nulls ends the list, so new
    // members go above it.
    const Member members[] = {{"position", Position, SetPosition},
                              {"localPosition", LocalPosition, SetLocalPosition},
                              {"eulerAngles", EulerAngles, SetEulerAngles},
                              {"localEulerAngles", LocalEulerAngles, SetLocalEulerAngles},
                              {"localScale", LocalScale, SetLocalScale},
                              {"parent", Parent, SetParentMember},
                              {"childCount", ChildCount, nullptr},
                              {"children", Children, nullptr},
                              {"gameObject", GameObjectOf, nullptr},
                              {nullptr, nullptr, nullptr}};
    RegisterHandleType(L, kMetatable, "Transform", methods, members, ToString, Collect);
}

void PushTransformHandle(lua_State* L, GameObject& owner) { PushRef(L, owner, kMetatable); }

Ref<GameObject>* TransformRefAt(lua_State* L, int index) { return RefAt<GameObject>(L, index, kMetatable); }

}  // namespace bs::lua

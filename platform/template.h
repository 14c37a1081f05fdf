// Link-time: defined once, in engine/ (template.cpp, template_builder.cpp, component.cpp).
#pragma once
// Object templates: one JSON text format for trees of scene objects with their
// component kinds and serialized fields (docs/templates.md describes it). Built-in
// resources, scenes and the templates inside bundles all use it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/math.h"
#include "platform/object_ref.h"

namespace bs {

class Component;
class GameObject;

// Something a template refers to by path, such as a picture inside a bundle.
class Asset {
public:
    virtual ~Asset() = default;
};

class AssetResolver {
public:
    virtual ~AssetResolver() = default;
    // nullptr when the path names nothing.
    virtual std::shared_ptr<Asset> Resolve(std::string_view path) = 0;
};

// A method of a scene object, called by name: what a widget's persistent event
// listener is ({"target": {"ref": id}, "method": "Open"} in a template).
struct ObjectMethod {
    Ref<GameObject> target;
    std::string methodName;
};

// The one way a component names its serialized fields; used both to read templates
// and to copy objects.
class FieldVisitor {
public:
    virtual ~FieldVisitor() = default;
    virtual void Field(std::string_view name, std::string& value) = 0;
    virtual void Field(std::string_view name, bool& value) = 0;
    virtual void Field(std::string_view name, int& value) = 0;
    virtual void Field(std::string_view name, float& value) = 0;
    virtual void Field(std::string_view name, Vector2& value) = 0;
    virtual void Field(std::string_view name, Vector3& value) = 0;
    virtual void Field(std::string_view name, std::vector<std::string>& value) = 0;
    virtual void Field(std::string_view name, Ref<GameObject>& value) = 0;
    virtual void Field(std::string_view name, std::shared_ptr<Asset>& value) = 0;
    virtual void Field(std::string_view name, std::vector<ObjectMethod>& value) = 0;

    // A reference to a component of type T inside the same template.
    template <class T>
    void Field(std::string_view name, Ref<T>& value)
        requires std::is_base_of_v<Component, T>
    {
        Ref<Component> any = value;
        ComponentField(name, any, [](Component* c) { return dynamic_cast<T*>(c) != nullptr; });
        value = Ref<T>(dynamic_cast<T*>(any.Get()));
    }

protected:
    virtual void ComponentField(std::string_view name, Ref<Component>& value,
                                bool (*accepts)(Component*)) = 0;
};

// Component kinds by name, so templates can create them.
class ComponentRegistry {
public:
    using Factory = std::function<std::unique_ptr<Component>()>;

    template <class T>
    static void Register(std::string name) {
        Add(std::move(name), typeid(T), [] { return std::make_unique<T>(); });
    }
    static void Add(std::string name, std::type_index type, Factory factory);
    // nullptr for a name nobody registered.
    static std::unique_ptr<Component> Create(std::string_view name);
    static std::string_view NameOf(std::type_index type);
    static bool Has(std::string_view name);
};

class Template {
public:
    // Told of every root built from a template, before its notifications run, so an
    // owner such as a bundle can later destroy what was made from its templates.
    using InstantiationHook = std::function<void(GameObject& root)>;

    // Raises bs::Error (naming the template) for text that is not a valid template.
    static std::shared_ptr<const Template> Parse(std::string_view jsonText, std::string name,
                                                 std::shared_ptr<AssetResolver> assets = nullptr,
                                                 InstantiationHook instantiated = nullptr);
    ~Template();

    const std::string& Name() const;
    // The root object's name as the template gives it.
    const std::string& RootName() const;

    struct Data;
    const Data& Contents() const { return *data_; }
    static std::shared_ptr<const Template> FromData(std::unique_ptr<Data> data);

private:
    explicit Template(std::unique_ptr<Data> data);
    std::unique_ptr<Data> data_;
};

}  // namespace bs

/*
 * Builds live objects from a template and captures live objects back into one. Builder works in
 * two passes: it creates the objects and components while collecting their ids, then lets each
 * component read its fields, so a reference may point to something created later. After that come
 * the template's hook and the refresh of each tree. Capturer goes the other way, numbering the
 * whole tree before writing any node. FieldReader and FieldWriter are the two visitors behind
 * Component::Fields, and the JSON forms that one writes must stay readable by the other.
 */
#include "engine/template_builder.h"

#include <map>
#include <optional>
#include <unordered_map>

#include "engine/engine_internals.h"
#include "engine/lifecycle.h"
#include "engine/template_data.h"
#include "platform/error.h"

namespace bs {

using nlohmann::json;

namespace {

// The size test comes first so that the three indexes exist. An element that is not a number makes
// get raise the JSON library's own error, which Guard rewrites for fields and Run catches for
// placements.
Vector3 ReadVector3(const json& value, const std::string& what) {
    if (!value.is_array() || value.size() != 3) throw Error(what + " must be an array of 3 numbers");
    return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
}

Vector2 ReadVector2(const json& value, const std::string& what) {
    if (!value.is_array() || value.size() != 2) throw Error(what + " must be an array of 2 numbers");
    return {value[0].get<float>(), value[1].get<float>()};
}

// Reads one component's "fields" object; references resolve through the builder's ids.
class FieldReader : public FieldVisitor {
public:
    // Holds references to the fields, the ids and the template data, so it must not outlive them;
    // Run makes one for each pending component and drops it after the Fields call.
    FieldReader(const json& fields, const std::unordered_map<std::string, Object*>& ids, const Template::Data& data,
                std::string where)
        : fields_(fields), ids_(ids), data_(data), where_(std::move(where)) {}

    // As in the other overloads, a missing or null entry leaves the component's own default in
    // place, and a wrong JSON type throws with the component and field named.
    void Field(std::string_view name, std::string& value) override {
        if (auto* v = Find(name)) {
            if (!v->is_string()) Fail(name, "a text");
            value = v->get<std::string>();
        }
    }
    void Field(std::string_view name, bool& value) override {
        if (auto* v = Find(name)) {
            if (!v->is_boolean()) Fail(name, "true or false");
            value = v->get<bool>();
        }
    }
    void Field(std::string_view name, int& value) override {
        if (auto* v = Find(name)) {
            // Stricter than the float overload: 2 is accepted, but 2.0 is a floating-point value
            // to the JSON library and fails. No rounding takes place.
            if (!v->is_number_integer()) Fail(name, "an integer");
            value = v->get<int>();
        }
    }
    void Field(std::string_view name, float& value) override {
        if (auto* v = Find(name)) {
            if (!v->is_number()) Fail(name, "a number");
            value = v->get<float>();
        }
    }
    void Field(std::string_view name, Vector2& value) override {
        if (auto* v = Find(name)) value = Guard(name, [&] { return ReadVector2(*v, Where(name)); });
    }
    void Field(std::string_view name, Vector3& value) override {
        if (auto* v = Find(name)) value = Guard(name, [&] { return ReadVector3(*v, Where(name)); });
    }
    void Field(std::string_view name, std::vector<std::string>& value) override {
        if (auto* v = Find(name)) {
            if (!v->is_array()) Fail(name, "an array of texts");
            // The list in the template replaces the default and is not appended to it; an empty
            // array therefore clears it.
            value.clear();
            for (auto& item : *v) {
                if (!item.is_string()) Fail(name, "an array of texts");
                value.push_back(item.get<std::string>());
            }
        }
    }
    void Field(std::string_view name, Ref<GameObject>& value) override {
        Object* target = Resolve(name);
        if (!target) {
            // Resolve gives null in two cases. If the field is absent or null, the value stays as
            // it is; if the field is there but its external target no longer exists, the reference
            // is cleared.
            if (Find(name)) value.Reset();
            return;
        }
        auto* object = dynamic_cast<GameObject*>(target);
        if (!object) Fail(name, "a reference to an object");
        value = Ref<GameObject>(object);
    }
    void Field(std::string_view name, std::shared_ptr<Asset>& value) override {
        auto* v = Find(name);
        if (!v) return;
        if (v->is_object() && v->contains("held")) {
            // The "held" form is written by FieldWriter and indexes the live assets the template
            // keeps, so a copy shares the asset and needs no resolver. A bad index makes at()
            // throw, which fails the build.
            value = data_.heldAssets.at(v->at("held").get<std::size_t>());
            return;
        }
        if (!v->is_object() || !v->contains("asset") || !(*v)["asset"].is_string())
            Fail(name, "{\"asset\": path}");
        const std::string path = (*v)["asset"].get<std::string>();
        // A template parsed without a resolver cannot supply assets by path, so such a field ends
        // in the "not found" error.
        value = data_.assets ? data_.assets->Resolve(path) : nullptr;
        if (!value) throw Error(Where(name) + ": asset '" + path + "' not found");
    }
    void Field(std::string_view name, std::vector<ObjectMethod>& value) override {
        auto* v = Find(name);
        if (!v) return;
        const char* expected = "an array of {\"target\": {\"ref\": id}, \"method\": name}";
        if (!v->is_array()) Fail(name, expected);
        // Cleared once the field is known to be an array; a bad item after this throws and the
        // whole build is undone, so a half-filled list does not survive.
        value.clear();
        for (auto& item : *v) {
            if (!item.is_object() || !item.contains("method") || !item["method"].is_string() ||
                item["method"].get<std::string>().empty())
                Fail(name, expected);
            ObjectMethod call;
            call.methodName = item["method"].get<std::string>();
            // A listener whose target is missing stays, as it would in a widget whose
            // target was destroyed: it is listed, and skipped with a warning when raised.
            if (item.contains("target") && !item["target"].is_null()) {
                auto* object = dynamic_cast<GameObject*>(ResolveValue(item["target"], name));
                if (!object) Fail(name, "a list whose targets are objects");
                call.target = Ref<GameObject>(object);
            }
            value.push_back(std::move(call));
        }
    }
    void ComponentField(std::string_view name, Ref<Component>& value, bool (*accepts)(Component*)) override {
        Object* target = Resolve(name);
        if (!target) {
            if (Find(name)) value.Reset();
            return;
        }
        auto* component = dynamic_cast<Component*>(target);
        // Ref<Component> does not say which kind the field wants, so the field's owner passes
        // accepts to test it. The null test must come first, as the target may be an object and
        // not a component.
        if (!component || !accepts(component)) Fail(name, "a reference to a component of the field's kind");
        value = Ref<Component>(component);
    }

private:
    const json* Find(std::string_view name) const {
        auto it = fields_.find(name);
        // Null is treated like a missing entry throughout the reader. FieldWriter writes null for
        // an empty reference or asset, so in a copy such a field keeps the value the new component
        // was created with.
        if (it == fields_.end() || it->is_null()) return nullptr;
        return &*it;
    }
    Object* Resolve(std::string_view name) const {
        auto* v = Find(name);
        if (!v) return nullptr;
        return ResolveValue(*v, name);
    }
    Object* ResolveValue(const json& value, std::string_view name) const {
        const json* v = &value;
        // "external" is an index into the template's table of objects outside the copied tree, as
        // FieldWriter stores them; "ref" is an id from the template itself.
        if (v->is_object() && v->contains("external"))
            return data_.externals.at(v->at("external").get<std::size_t>()).Get();
        if (!v->is_object() || !v->contains("ref") || !(*v)["ref"].is_string()) Fail(name, "{\"ref\": id}");
        const std::string id = (*v)["ref"].get<std::string>();
        auto it = ids_.find(id);
        // The ids are complete by the time fields are read, so a miss here is a wrong id and not a
        // matter of order.
        if (it == ids_.end()) throw Error(Where(name) + ": no object or component with id '" + id + "'");
        return it->second;
    }
    template <class F>
    auto Guard(std::string_view name, F read) const -> decltype(read()) {
        // Only the JSON library's errors are rewritten, to "must be numbers". The wrong-size error
        // of ReadVector2 and ReadVector3 already names the field and passes through. Fail does not
        // return, so the catch needs no value.
        try {
            return read();
        } catch (const json::exception&) {
            Fail(name, "numbers");
        }
    }
    std::string Where(std::string_view name) const { return where_ + " field '" + std::string(name) + "'"; }
    [[noreturn]] void Fail(std::string_view name, const char* expected) const {
        throw Error(Where(name) + " must be " + expected);
    }

    const json& fields_;
    const std::unordered_map<std::string, Object*>& ids_;
    const Template::Data& data_;
    std::string where_;
};

// A component whose fields are still to be read. The fields pointer leads into the template's own
// JSON, so the template must stay alive and unchanged until Run has finished.
struct Pending {
    Component* component;
    const json* fields;
    std::string where;
};

// While one lives, components added to the scene wait for the builder to notify them,
// once their fields are read. Released on every path out of the build.
class BuildingScope {
public:
    // A counter and not a flag, so that when one build starts inside another, the end of the inner
    // one does not end the waiting for the outer one.
    explicit BuildingScope(int& counter) : counter_(counter) { ++counter_; }
    ~BuildingScope() { --counter_; }
    BuildingScope(const BuildingScope&) = delete;
    BuildingScope& operator=(const BuildingScope&) = delete;

private:
    int& counter_;
};

// Serves a single build: the ids, roots and pending fields gather in its members, so each Build
// call makes a new one.
class Builder {
public:
    explicit Builder(const Template::Data& data) : data_(data), engine_(EngineInternals::Current()) {}

    std::vector<GameObject*> Run() {
        // The error is kept as text so that the cleanup can run after the building scope has
        // closed, when this build no longer holds the counter up.
        std::optional<std::string> failure;
        {
            BuildingScope building(engine_.building);
            try {
                for (auto& node : data_.roots) CreateNode(node, nullptr);
                // Second pass: every object and component exists now, so a reference resolves
                // whichever way it points in the tree.
                for (auto& p : pending_) {
                    FieldReader reader(*p.fields, ids_, data_, p.where);
                    p.component->Fields(reader);
                }
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        if (failure) {
            // Removes what was created before the failure, so the caller gets an exception and no
            // partial objects.
            for (auto* root : roots_) Lifecycle::DestroyNow(*root);
            throw Error("template '" + data_.name + "': " + *failure);
        }
        // The hook sees roots with their fields filled in, and has run for every root before the
        // first one is refreshed.
        if (data_.instantiated)
            for (auto* root : roots_) data_.instantiated(*root);
        for (auto* root : roots_) {
            // The hook, or the refresh of an earlier root, may have destroyed objects by now,
            // hence the test before each refresh.
            Ref<GameObject> alive(root);
            if (alive) Lifecycle::RefreshTree(*root);
        }
        return roots_;
    }

private:
    GameObject& CreateNode(const json& node, GameObject* parent) {
        if (!node.is_object()) throw Error("every object must be a JSON object");
        // Every object starts as a root; a child is moved under its parent right after.
        GameObject& object = engine_.NewRoot(node.value("name", std::string("GameObject")));
        if (parent)
            object.SetParent(parent, false);
        else
            roots_.push_back(&object);  // recorded at once, so a failure later removes it
        // An id used twice goes to whichever was created last. The order is the object, its
        // components, then its children, depth first.
        if (node.contains("id")) ids_[node["id"].get<std::string>()] = &object;
        object.SetTag(node.value("tag", std::string("Untagged")));
        object.SetLayer(node.value("layer", 0));
        TemplateBuilder::SetActiveSelf(object, node.value("active", true));
        Transform& t = object.transform();
        const std::string where = "object '" + object.Name() + "'";
        if (node.contains("position")) t.localPosition = ReadVector3(node["position"], where + " position");
        if (node.contains("rotation")) {
            auto& r = node["rotation"];
            // Four numbers are a quaternion in x, y, z, w order, the form Capturer writes; three
            // are Euler angles in degrees, so [0, 90, 0] is a quarter turn about y.
            if (r.is_array() && r.size() == 4)
                t.localRotation = {r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()};
            else
                t.localRotation = Quaternion::FromEulerDegrees(ReadVector3(r, where + " rotation"));
        }
        if (node.contains("scale")) t.localScale = ReadVector3(node["scale"], where + " scale");
        if (node.contains("anchoredPosition"))
            t.anchoredPosition = ReadVector2(node["anchoredPosition"], where + " anchoredPosition");

        if (node.contains("components")) {
            for (auto& entry : node["components"]) {
                if (!entry.is_object() || !entry.contains("kind") || !entry["kind"].is_string())
                    throw Error(where + ": every component needs a \"kind\"");
                const std::string kind = entry["kind"].get<std::string>();
                auto component = ComponentRegistry::Create(kind);
                if (!component) throw Error(where + ": unknown component kind '" + kind + "'");
                // Set before Attach, so the component already has its final enabled state when it
                // joins the object.
                TemplateBuilder::SetEnabledFlag(*component, entry.value("enabled", true));
                // Taken before the move below, which leaves the unique_ptr empty; the object owns
                // the component from then on.
                Component& ref = *component;
                TemplateBuilder::Attach(object, std::move(component));
                if (entry.contains("id")) ids_[entry["id"].get<std::string>()] = &ref;
                if (entry.contains("fields")) {
                    if (!entry["fields"].is_object()) throw Error(where + ": \"fields\" of " + kind + " must be an object");
                    // Fields are not read yet, because they may refer to ids that appear further
                    // on in the template.
                    pending_.push_back({&ref, &entry["fields"], where + " component " + kind});
                }
            }
        }
        if (node.contains("children"))
            for (auto& child : node["children"]) CreateNode(child, &object);
        return object;
    }

    const Template::Data& data_;
    EngineInternals& engine_;
    std::vector<GameObject*> roots_;
    std::unordered_map<std::string, Object*> ids_;
    std::vector<Pending> pending_;
};

// Writes a field of a live component as template JSON; references into the copied
// tree become ids, references outside it go through the template's external table.
class FieldWriter : public FieldVisitor {
public:
    // Fields hands out its values by reference, but this visitor only reads them, so capturing
    // does not assign through those references.
    FieldWriter(json& out, const std::map<const Object*, std::string>& ids, Template::Data& data)
        : out_(out), ids_(ids), data_(data) {}
    void Field(std::string_view name, std::string& value) override { out_[std::string(name)] = value; }
    void Field(std::string_view name, bool& value) override { out_[std::string(name)] = value; }
    void Field(std::string_view name, int& value) override { out_[std::string(name)] = value; }
    // The JSON library stores the float as a double, and narrowing it back gives the same value,
    // so copies do not drift.
    void Field(std::string_view name, float& value) override { out_[std::string(name)] = value; }
    void Field(std::string_view name, Vector2& value) override { out_[std::string(name)] = {value.x, value.y}; }
    void Field(std::string_view name, Vector3& value) override {
        out_[std::string(name)] = {value.x, value.y, value.z};
    }
    void Field(std::string_view name, std::vector<std::string>& value) override { out_[std::string(name)] = value; }
    void Field(std::string_view name, Ref<GameObject>& value) override { Reference(name, value.Get()); }
    void Field(std::string_view name, std::shared_ptr<Asset>& value) override {
        if (!value) {
            out_[std::string(name)] = nullptr;
            return;
        }
        data_.heldAssets.push_back(value);
        // The index is taken after the push, so the first asset is 0. The template shares
        // ownership, which keeps the asset alive until the copy is built.
        out_[std::string(name)] = {{"held", data_.heldAssets.size() - 1}};
    }
    void Field(std::string_view name, std::vector<ObjectMethod>& value) override {
        json calls = json::array();
        // A call without a target is written with a null target, and the reader keeps it in the
        // list.
        for (const ObjectMethod& call : value) calls.push_back({{"target", ReferenceTo(call.target.Get())}, {"method", call.methodName}});
        out_[std::string(name)] = calls;
    }
    void ComponentField(std::string_view name, Ref<Component>& value, bool (*)(Component*)) override {
        Reference(name, value.Get());
    }

private:
    void Reference(std::string_view name, Object* target) { out_[std::string(name)] = ReferenceTo(target); }
    json ReferenceTo(Object* target) {
        if (!target) return nullptr;
        // A target inside the copied tree is written by id, so the copy points to its own
        // counterpart. A target outside goes into the external table, and the copy points to the
        // very same object as the original. An outside target used by two fields gets two table
        // entries.
        if (auto it = ids_.find(target); it != ids_.end()) return {{"ref", it->second}};
        data_.externals.emplace_back(target);
        return {{"external", data_.externals.size() - 1}};
    }
    json& out_;
    const std::map<const Object*, std::string>& ids_;
    Template::Data& data_;
};

// AssignIds must cover the tree before Node runs: Node reads ids with at(), and a field may refer
// to an object further on.
class Capturer {
public:
    explicit Capturer(Template::Data& data) : data_(data) {}

    void AssignIds(const GameObject& object) {
        // The right side is evaluated before the new entry is made, so numbering starts at 0. A
        // root with two components and one child gets #0, then #1 and #2, then #3 for the child.
        // Dead components are numbered as well, though Node leaves them out; the ids need only be
        // unique.
        ids_[&object] = "#" + std::to_string(ids_.size());
        for (std::size_t i = 0; i < object.ComponentCount(); ++i)
            ids_[&object.ComponentAt(i)] = "#" + std::to_string(ids_.size());
        for (std::size_t i = 0; i < object.ChildCount(); ++i) AssignIds(object.Child(i));
    }

    json Node(const GameObject& object, bool root) {
        json node;
        node["id"] = ids_.at(&object);
        node["name"] = object.Name();
        node["tag"] = object.Tag();
        node["layer"] = object.Layer();
        node["active"] = object.ActiveSelf();
        const Transform& t = object.transform();
        // A copy has no parent: its root takes the original's world placement.
        Vector3 p = root ? t.Position() : t.localPosition;
        Quaternion q = root ? t.Rotation() : t.localRotation;
        node["position"] = {p.x, p.y, p.z};
        node["rotation"] = {q.x, q.y, q.z, q.w};
        node["scale"] = {t.localScale.x, t.localScale.y, t.localScale.z};
        node["anchoredPosition"] = {t.anchoredPosition.x, t.anchoredPosition.y};
        json components = json::array();
        for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
            Component& c = object.ComponentAt(i);
            if (!c.Alive()) continue;
            std::string kind(c.KindName());
            // A kind without a name could not be created again. The error comes during the
            // capture, before the copy has any object.
            if (kind.empty())
                throw Error("cannot copy '" + object.Name() + "': it holds a component of an unregistered kind");
            json fields = json::object();
            FieldWriter writer(fields, ids_, data_);
            // The same Fields method that reads a template fills the JSON here, so a field added
            // to a component is copied without a change in this file.
            c.Fields(writer);
            components.push_back({{"kind", kind}, {"id", ids_.at(&c)}, {"enabled", c.Enabled()}, {"fields", fields}});
        }
        node["components"] = std::move(components);
        json children = json::array();
        // Dead children are left out, along with everything below them.
        for (std::size_t i = 0; i < object.ChildCount(); ++i)
            if (object.Child(i).Alive()) children.push_back(Node(object.Child(i), false));
        node["children"] = std::move(children);
        return node;
    }

private:
    Template::Data& data_;
    std::map<const Object*, std::string> ids_;
};

}  // namespace

std::vector<GameObject*> TemplateBuilder::Build(const Template& objectTemplate) {
    // The builder keeps a reference to the contents and does not change them, so one template can
    // be built many times but must outlive this call.
    return Builder(objectTemplate.Contents()).Run();
}

std::shared_ptr<const Template> TemplateBuilder::Capture(const GameObject& original) {
    auto data = std::make_unique<Template::Data>();
    data->name = "copy of " + original.Name();
    // Set by hand because FromData takes the data as it is, without the steps Parse goes through.
    data->rootName = original.Name();
    Capturer capturer(*data);
    capturer.AssignIds(original);
    // Node also fills the data's asset and external tables as it writes fields, so the data can be
    // handed over only after it returns.
    data->roots.push_back(capturer.Node(original, true));
    return Template::FromData(std::move(data));
}

}  // namespace bs

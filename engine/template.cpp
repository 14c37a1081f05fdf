/*
 * Turns JSON text into immutable templates and keeps the registry of component factories. Parse
 * checks only the outer shape and the root's name; the contents of each object are checked when
 * TemplateBuilder builds it. The registry maps names to factories and types to names, with both
 * maps behind one mutex.
 */
#include <map>
#include <mutex>

#include "engine/template_data.h"
#include "platform/component.h"
#include "platform/error.h"

namespace bs {

Template::Template(std::unique_ptr<Data> data) : data_(std::move(data)) {}
// Defined in this file because unique_ptr needs the full Data type to delete it.
Template::~Template() = default;

const std::string& Template::Name() const { return data_->name; }
const std::string& Template::RootName() const { return data_->rootName; }

std::shared_ptr<const Template> Template::Parse(std::string_view jsonText, std::string name,
                                                std::shared_ptr<AssetResolver> assets,
                                                InstantiationHook instantiated) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(jsonText);
    } catch (const nlohmann::json::exception& e) {
        throw Error("template '" + name + "' is not valid JSON: " + e.what());
    }
    auto data = std::make_unique<Data>();
    // Moved only now because the parse error above still needs the name; later messages take it
    // from data.
    data->name = std::move(name);
    data->assets = std::move(assets);
    data->instantiated = std::move(instantiated);
    // Two shapes are accepted: an "objects" array of roots, or a single object that is itself the
    // root. {"name": "Lamp"} gives one root; {"objects": []} parses with none, and Instantiate
    // then refuses it.
    if (document.is_object() && document.contains("objects")) {
        if (!document["objects"].is_array()) throw Error("template '" + data->name + "': 'objects' must be an array");
        data->roots = document["objects"];
    } else if (document.is_object()) {
        data->roots.push_back(std::move(document));
    } else {
        throw Error("template '" + data->name + "' must be a JSON object");
    }
    for (auto& root : data->roots)
        if (!root.is_object()) throw Error("template '" + data->name + "': every object must be a JSON object");
    if (!data->roots.empty()) {
        // value() raises the library's own error for a name that is not a text.
        const auto& root = data->roots.front();
        const auto found = root.find("name");
        if (found != root.end() && !found->is_string() && !found->is_null())
            throw Error("template '" + data->name + "': 'name' must be a text");
        // A missing or null name falls back to the same default that the builder gives an unnamed
        // object.
        data->rootName = found != root.end() && found->is_string() ? found->get<std::string>() : "GameObject";
    }
    return FromData(std::move(data));
}

std::shared_ptr<const Template> Template::FromData(std::unique_ptr<Data> data) {
    return std::shared_ptr<const Template>(new Template(std::move(data)));
}

// ---- component kinds ----

namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, ComponentRegistry::Factory, std::less<>> factories;
    std::map<std::type_index, std::string> names;
};
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}
}  // namespace

void ComponentRegistry::Add(std::string name, std::type_index type, Factory factory) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // Copied here and moved on the next line, so the two statements cannot be swapped. Registering
    // a name again replaces its factory.
    r.names[type] = name;
    r.factories[std::move(name)] = std::move(factory);
}

std::unique_ptr<Component> ComponentRegistry::Create(std::string_view name) {
    auto& r = TheRegistry();
    Factory factory;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.factories.find(name);
        if (it == r.factories.end()) return nullptr;
        // Copied so that the factory runs without the lock; a constructor that asks the registry
        // for something would otherwise lock the mutex twice.
        factory = it->second;
    }
    return factory();
}

std::string_view ComponentRegistry::NameOf(std::type_index type) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.names.find(type);
    // The view points into the map. Adding other types does not move the string, but registering
    // the same type again rewrites it. An unknown type gives an empty view.
    return it == r.names.end() ? std::string_view{} : std::string_view(it->second);
}

bool ComponentRegistry::Has(std::string_view name) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.factories.count(name) > 0;
}

}  // namespace bs

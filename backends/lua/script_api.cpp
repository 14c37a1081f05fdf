/*
 * Registers and finds the functions and properties that scripts reach by module and name. The
 * finders return pointers into the stored entries, or nullptr for an unknown name, so a caller
 * that runs an entry copies it first in case the call changes the registration.
 */
#include "platform/script_api.h"

namespace bs {

ScriptModule& ScriptModule::Function(std::string name, ScriptFunction function) {
    // Looked up by name on each registration, which creates the module when it is new or was
    // removed in between.
    auto& module = api_->modules_[name_];
    // One name, one thing: a function replaces a property of the same name.
    module.properties.erase(name);
    // The name is moved only here, after the erase has used it.
    module.functions[std::move(name)] = std::move(function);
    return *this;
}

ScriptModule& ScriptModule::Property(std::string name, ScriptFunction getter, ScriptFunction setter) {
    auto& module = api_->modules_[name_];
    // ModuleIndex asks for a function first, so one left under this name would hide the property.
    module.functions.erase(name);
    module.properties[std::move(name)] = {std::move(getter), std::move(setter)};
    return *this;
}

void ScriptApi::RemoveModule(std::string_view name) {
    if (auto it = modules_.find(name); it != modules_.end()) modules_.erase(it);
}

const ScriptFunction* ScriptApi::FindFunction(std::string_view module, std::string_view name) const {
    auto m = modules_.find(module);
    if (m == modules_.end()) return nullptr;
    auto f = m->second.functions.find(name);
    return f == m->second.functions.end() ? nullptr : &f->second;
}

const ScriptApi::PropertyEntry* ScriptApi::FindProperty(std::string_view module, std::string_view name) const {
    auto m = modules_.find(module);
    if (m == modules_.end()) return nullptr;
    auto p = m->second.properties.find(name);
    return p == m->second.properties.end() ? nullptr : &p->second;
}

}  // namespace bs

#pragma once
// Binds an inspector class to the component kind it inspects. The seventeen
// inspectors of the engine's kinds are bound in custom_debugger_attribute.cpp; a game
// binds its own with Register:
//
//   CustomDebuggerAttribute::Register(CustomDebuggerAttribute::Bind<MyInspector, MyComponent>());
//
// The scene page reads the bindings when its model is made: a selected component gets
// the inspector bound to its exact type (a subclass of a bound type gets none).
#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

#include "debugger/inspectors/debugger_component_base.h"

namespace bs {

class CustomDebuggerAttribute {
public:
    using Factory = std::function<std::unique_ptr<DebuggerComponentBase>()>;

    CustomDebuggerAttribute(std::type_index inspectedType, Factory makeInspector)
        : inspectedType_(inspectedType), makeInspector_(std::move(makeInspector)) {}

    template <class Inspector, class Inspected>
    static CustomDebuggerAttribute Bind() {
        return {std::type_index(typeid(Inspected)), [] { return std::make_unique<Inspector>(); }};
    }

    std::type_index InspectedType() const { return inspectedType_; }
    std::unique_ptr<DebuggerComponentBase> MakeInspector() const { return makeInspector_(); }

    // The built-in bindings, then the registered ones in order (a later binding of the
    // same kind wins).
    static std::vector<CustomDebuggerAttribute> All();
    static void Register(CustomDebuggerAttribute binding);

private:
    std::type_index inspectedType_;
    Factory makeInspector_;
};

}  // namespace bs

// Link-time: defined once, in backends/lua/script_api.cpp; ScriptCall is an interface the Lua backend implements.
#pragma once
// The operations that C++ opens to the game's scripts, without any script-runtime
// type in sight. A module is a named table of functions and properties; scripts see
// it as a global of that name in every assembly, whether it was registered before or
// after the assembly loaded:
//
//   runtime.Api().Module("UILoader")
//       .Function("RefreshProgress", [](ScriptCall& call) {
//           UILoader::Instance()->RefreshProgress(call.Number(1), call.Text(2));
//       })
//       .Property("progressValue",
//                 [](ScriptCall& call) { call.Return(UILoader::Instance()->progressValue()); },
//                 [](ScriptCall& call) { UILoader::Instance()->SetSlider(call.Number(1)); });
//
// Lookups happen at call time, so registering a name again replaces it for every
// script. Functions are called on the main thread; what they raise (bs::Error or any
// std::exception) becomes a script error at the script's calling line.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace bs {

class ScriptValue;
using ScriptList = std::vector<ScriptValue>;
using ScriptRecord = std::vector<std::pair<std::string, ScriptValue>>;

// A value passed between C++ and a script: nil, boolean, integer, number or text, or
// (from C++ to a script only) a list or a record, which the script receives as a new
// table of its own: a copy, not a view.
class ScriptValue {
public:
    ScriptValue() = default;
    ScriptValue(std::nullptr_t) {}
    ScriptValue(bool value) : value_(value) {}
    ScriptValue(int value) : value_(static_cast<std::int64_t>(value)) {}
    ScriptValue(std::int64_t value) : value_(value) {}
    ScriptValue(float value) : value_(static_cast<double>(value)) {}
    ScriptValue(double value) : value_(value) {}
    ScriptValue(const char* value) : value_(std::string(value)) {}
    ScriptValue(std::string_view value) : value_(std::string(value)) {}
    ScriptValue(std::string value) : value_(std::move(value)) {}

    static ScriptValue List(ScriptList items) {
        ScriptValue value;
        value.value_ = std::make_shared<const ScriptList>(std::move(items));
        return value;
    }
    static ScriptValue Record(ScriptRecord fields) {
        ScriptValue value;
        value.value_ = std::make_shared<const ScriptRecord>(std::move(fields));
        return value;
    }

    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string,
                                 std::shared_ptr<const ScriptList>, std::shared_ptr<const ScriptRecord>>;
    const Storage& Get() const { return value_; }

private:
    Storage value_;
};

// A script function handed to C++ (a reconnect or result callback), kept as long as
// the handle lives and called later. Copies share the one function. Calling it after
// the runtime was destroyed does nothing and returns false; an error the function
// raises is written to the engine log, and the call returns false.
class ScriptCallback {
public:
    // Implemented by the script runtime.
    class Target {
    public:
        virtual ~Target() = default;
        virtual bool Alive() const = 0;
        virtual bool Invoke(const std::vector<ScriptValue>& arguments) = 0;
    };

    ScriptCallback() = default;
    explicit ScriptCallback(std::shared_ptr<Target> target) : target_(std::move(target)) {}

    // True when it holds a function whose runtime still exists.
    explicit operator bool() const { return target_ && target_->Alive(); }

    bool Call(const std::vector<ScriptValue>& arguments = {}) const {
        return target_ ? target_->Invoke(arguments) : false;
    }
    template <class... Args>
    bool operator()(Args&&... arguments) const {
        return Call(std::vector<ScriptValue>{ScriptValue(std::forward<Args>(arguments))...});
    }

private:
    std::shared_ptr<Target> target_;
};

// One call from a script into C++. Arguments count from 1, as scripts count them. The
// typed accessors raise bs::Error naming the function and the argument when the
// script passed something else, and that error reaches the script.
class ScriptCall {
public:
    virtual ~ScriptCall() = default;

    // "UILoader.RefreshProgress", for messages.
    virtual const std::string& FunctionName() const = 0;
    virtual int Count() const = 0;
    // True for nil and for an argument beyond the last one.
    virtual bool IsNil(int index) const = 0;
    virtual double Number(int index) const = 0;
    // A number with an exact integer value.
    virtual std::int64_t Integer(int index) const = 0;
    virtual bool Boolean(int index) const = 0;
    // A text; a number is accepted and written as the script would write it.
    virtual std::string Text(int index) const = 0;
    // Any value as the script would print it, never raising; for log texts.
    virtual std::string Describe(int index) const = 0;
    // A function; nil gives an empty callback.
    virtual ScriptCallback Callback(int index) const = 0;

    // Appends a return value; a function may return several.
    virtual void Return(ScriptValue value) = 0;
};

using ScriptFunction = std::function<void(ScriptCall&)>;

class ScriptApi;

// Adds to one module; returned by ScriptApi::Module so registrations chain.
class ScriptModule {
public:
    ScriptModule& Function(std::string name, ScriptFunction function);
    // The getter returns the value with call.Return; the setter reads it as argument 1.
    // Without a setter the property is read-only and assigning to it is a script error.
    ScriptModule& Property(std::string name, ScriptFunction getter, ScriptFunction setter = {});

private:
    friend class ScriptApi;
    ScriptModule(ScriptApi& api, std::string name) : api_(&api), name_(std::move(name)) {}
    ScriptApi* api_;
    std::string name_;
};

class ScriptApi {
public:
    struct PropertyEntry {
        ScriptFunction getter;
        ScriptFunction setter;
    };
    struct ModuleEntry {
        std::map<std::string, ScriptFunction, std::less<>> functions;
        std::map<std::string, PropertyEntry, std::less<>> properties;
    };

    ScriptModule Module(std::string name) { return ScriptModule(*this, std::move(name)); }
    // Forgets a whole module; scripts then see nil under its name.
    void RemoveModule(std::string_view name);

    bool HasModule(std::string_view name) const { return modules_.find(name) != modules_.end(); }
    // nullptr when absent.
    const ScriptFunction* FindFunction(std::string_view module, std::string_view name) const;
    const PropertyEntry* FindProperty(std::string_view module, std::string_view name) const;

private:
    friend class ScriptModule;
    std::map<std::string, ModuleEntry, std::less<>> modules_;
};

}  // namespace bs

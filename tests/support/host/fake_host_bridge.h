/*
 * A lookup runs in two steps, FindClass and then GetStaticActivity on the class it returns, and
 * the public lookup field picks the step that fails, if one does. Activities append to the
 * bridge's own list, so calls made through different activities end up in one sequence, in the
 * order they were made. Classes and activities keep a plain reference to the bridge, which
 * therefore has to outlive every pointer it handed out.
 */
#pragma once
// A host bridge that records every call on its activity, or fails the lookup the way a
// test asks for.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host_bridge.h"

namespace bs::test {

struct HostCall {
    std::string method;
    std::int32_t code = 0;
    std::string argument;
    friend bool operator==(const HostCall&, const HostCall&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const HostCall& call) {
    return out << call.method << "(" << call.code << ", \"" << call.argument << "\")";
}

// How the lookup of the activity goes.
enum class HostLookup { Activity, ClassMissing, FieldEmpty, FieldRaises };

class FakeHostBridge : public HostBridge {
public:
    HostLookup lookup = HostLookup::Activity;
    std::vector<HostCall> calls;
    int classLookups = 0;

    // The count and the name are stored before the throw, so a test of a missing class can still
    // check how often and for what the lookup ran.
    std::shared_ptr<HostClass> FindClass(std::string_view className) override {
        ++classLookups;
        lastClassName = std::string(className);
        if (lookup == HostLookup::ClassMissing) throw Error("fake host: no class " + std::string(className));
        return std::make_shared<Class>(*this);
    }
    std::string lastClassName;

private:
    class Activity : public HostActivity {
    public:
        explicit Activity(FakeHostBridge& bridge) : bridge_(bridge) {}
        void GetVelmMsg(std::int32_t code, const std::string& payload) override {
            bridge_.calls.push_back({"GetVelmMsg", code, payload});
        }
        // This call carries no code, so it is recorded with 0: an expected entry reads
        // {"CopyTextToClipboard", 0, text}.
        void CopyTextToClipboard(const std::string& text) override {
            bridge_.calls.push_back({"CopyTextToClipboard", 0, text});
        }
        void GetUUID(std::int32_t code, const std::string& argument) override {
            bridge_.calls.push_back({"GetUUID", code, argument});
        }

    private:
        FakeHostBridge& bridge_;
    };

    class Class : public HostClass {
    public:
        explicit Class(FakeHostBridge& bridge) : bridge_(bridge) {}
        // The mode is read at call time, so changing lookup also affects classes already returned.
        // The field name is not checked; it only shows up in the error.
        std::shared_ptr<HostActivity> GetStaticActivity(std::string_view field) override {
            if (bridge_.lookup == HostLookup::FieldRaises) throw Error("fake host: no field " + std::string(field));
            if (bridge_.lookup == HostLookup::FieldEmpty) return nullptr;
            return std::make_shared<Activity>(bridge_);
        }

    private:
        FakeHostBridge& bridge_;
    };
};

}  // namespace bs::test

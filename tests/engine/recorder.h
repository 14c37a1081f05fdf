#pragma once
// A component that writes every notification it receives, as "label:notification",
// into one shared journal, so tests compare whole sequences.
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/template.h"

namespace bs::test {

inline std::vector<std::string>& Journal() {
    static std::vector<std::string> journal;
    return journal;
}

class Recorder : public Component {
public:
    std::string label;
    Ref<GameObject> target;

    void Fields(FieldVisitor& v) override {
        v.Field("label", label);
        v.Field("target", target);
    }

protected:
    void OnCreated() override { Note("created"); }
    void OnEnabled() override { Note("enabled"); }
    void OnStarted() override { Note("started"); }
    void OnUpdate() override { Note("update"); }
    void OnDisabled() override { Note("disabled"); }
    void OnDestroyed() override { Note("destroyed"); }
    void OnApplicationQuit() override { Note("quit"); }

private:
    void Note(const char* what) { Journal().push_back(label + ":" + what); }
};

inline void RegisterRecorder() { ComponentRegistry::Register<Recorder>("Recorder"); }

}  // namespace bs::test

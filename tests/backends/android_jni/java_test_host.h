#pragma once
// The C++ side of the Java test host (java/com/velm/player/VelmPlayerActivity.java): a
// fresh host installed as the running activity, the calls it recorded, and the
// messages it sends in through the native method. Main thread only.
#include <jni.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace bs::test {

struct JavaCall {
    std::string method;
    std::int32_t code = 0;
    std::u16string data;  // as the host's Java string holds it
    std::string threadName;
    friend bool operator==(const JavaCall&, const JavaCall&) = default;
};

std::ostream& operator<<(std::ostream& out, const JavaCall& call);

class JavaTestHost {
public:
    // Installs a fresh host as VelmPlayerActivity.currentActivity.
    JavaTestHost();
    ~JavaTestHost();
    JavaTestHost(const JavaTestHost&) = delete;
    JavaTestHost& operator=(const JavaTestHost&) = delete;

    // Sets currentActivity to null.
    static void ClearCurrentActivity();

    int CallCount() const;
    // Every call, recorded or only counted.
    std::int64_t ReceivedCount() const;
    JavaCall Call(int index) const;
    // Whether the Java thread that made the call still runs (an attached native thread
    // counts until it is detached).
    bool CallThreadAlive(int index) const;

    // The host method of that name throws from now on; "" for none.
    void ThrowFrom(const std::string& method);
    void SetRecording(bool on);

    // Messages in, through the native method, from the calling thread or a new Java
    // thread (returns when that thread has ended).
    static void SendFromThisThread(std::u16string_view object, std::u16string_view method, std::u16string_view data);
    static void SendFromJavaThread(std::u16string_view object, std::u16string_view method, std::u16string_view data);

    // The Java heap in use after a collection.
    static std::int64_t UsedHeapBytes();

private:
    jobject CallObject(JNIEnv& env, int index) const;

    jobject host_ = nullptr;
};

}  // namespace bs::test

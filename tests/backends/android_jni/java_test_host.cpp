/*
 * Drives the Java test host over JNI. The usual path is to take the calling thread's environment,
 * open a LocalFrame, look up class and member by name, make the call, and let
 * ExpectNoPendingException turn a Java exception into a test failure. The constructor stores a
 * global reference in host_, and the instance methods call on that object, while the static ones
 * go through the class alone. Recorded calls come back as plain C++ values, so no Java reference
 * escapes to a test.
 */
#include "tests/backends/android_jni/java_test_host.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/backends/android_jni/test_java_vm.h"

namespace bs::test {

namespace {

constexpr const char* kHostClass = "com/velm/player/VelmPlayerActivity";
// The dollar sign joins a nested class to its outer class in the name FindClass expects, with
// slashes in place of dots.
constexpr const char* kCallClass = "com/velm/player/VelmPlayerActivity$Call";

// Returns a local reference that belongs to the caller's frame, so callers open a LocalFrame
// first.
jclass HostClass(JNIEnv& env) {
    jclass kind = env.FindClass(kHostClass);
    if (!kind) {
        // A failed FindClass leaves a Java exception pending. It is reported and cleared here,
        // before the C++ exception unwinds through LocalFrame destructors and into code that may
        // use JNI again.
        ExpectNoPendingException(env, kHostClass);
        throw std::runtime_error("the test host's class is not on the class path");
    }
    return kind;
}

// Both senders share one signature and differ only in the static Java method named by sender,
// which also labels a failure. The three strings are local references that go with the frame.
void SendWith(const char* sender, std::u16string_view object, std::u16string_view method, std::u16string_view data) {
    JNIEnv& env = MainJniEnv();
    LocalFrame frame(env);
    jclass kind = HostClass(env);
    jmethodID send = env.GetStaticMethodID(kind, sender, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
    env.CallStaticVoidMethod(kind, send, JavaText(env, object), JavaText(env, method), JavaText(env, data));
    ExpectNoPendingException(env, sender);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const JavaCall& call) {
    out << call.method << "(" << call.code << ", " << call.data.size() << " UTF-16 units:";
    // The cast prints each unit as a number, and std::dec undoes the sticky std::hex. The data
    // "ab" gives " 61 62"; 17 units give the first 16 and then " ...".
    for (std::size_t i = 0; i < call.data.size() && i < 16; ++i) out << " " << std::hex << int(call.data[i]) << std::dec;
    return out << (call.data.size() > 16 ? " ..." : "") << ") on " << call.threadName;
}

JavaTestHost::JavaTestHost() {
    JNIEnv& env = MainJniEnv();
    LocalFrame frame(env);
    jclass kind = HostClass(env);
    jmethodID install = env.GetStaticMethodID(kind, "install", "()Lcom/velm/player/VelmPlayerActivity;");
    jobject host = env.CallStaticObjectMethod(kind, install);
    ExpectNoPendingException(env, "install");
    // The local reference dies with the frame at the end of this constructor, so only a global one
    // can serve the later calls.
    host_ = env.NewGlobalRef(host);
}

JavaTestHost::~JavaTestHost() {
    ClearCurrentActivity();
    MainJniEnv().DeleteGlobalRef(host_);
}

// Leaves host_ alone, so the instance methods still have an object to call afterwards.
void JavaTestHost::ClearCurrentActivity() {
    JNIEnv& env = MainJniEnv();
    LocalFrame frame(env);
    jclass kind = HostClass(env);
    env.CallStaticVoidMethod(kind, env.GetStaticMethodID(kind, "uninstall", "()V"));
    ExpectNoPendingException(env, "uninstall");
}

int JavaTestHost::CallCount() const {
    JNIEnv& env = MainJniEnv();
    LocalFrame frame(env);
    jmethodID count = env.GetMethodID(HostClass(env), "callCount", "()I");
    const jint result = env.CallIntMethod(host_, count);
    ExpectNoPendingException(env, "callCount");
    return result;
}

std::int64_t JavaTestHost::ReceivedCount() const {
    JNIEnv& env = MainJniEnv();
    LocalFrame frame(env);
    jmethodID count = env.GetMethodID(HostClass(env), "receivedCount", "()J");
    const jlong result = env.CallLongMethod(host_, count);
    ExpectNoPendingException(env, "receivedCount");
    return result;
}

// Opens no frame of its own, because popping it would invalidate the returned local reference. The
// caller must hold a frame for as long as it uses the call.
jobject JavaTestHost::CallObject(JNIEnv& env, int index) const {
    jmethodID get = env.GetMethodID(HostClass(env), "call", "(I)Lcom/velm/player/VelmPlayerActivity$Call;");
    jobject call = env.CallObjectMethod(host_, get, static_cast<jint>(index));
    ExpectNoPendingException(env, "call");
    // Stops here on null, since the callers go straight on to read fields of the object.
    if (!call) throw std::runtime_error("the test host has no call " + std::to_string(index));
    return call;
}

JavaCall JavaTestHost::Call(int index) const {
    JNIEnv& env = MainJniEnv();
    LocalFrame frame(env);
    jobject call = CallObject(env, index);
    jclass kind = env.FindClass(kCallClass);
    JavaCall result;
    result.method = [&] {
        auto text = Utf16Of(env, static_cast<jstring>(env.GetObjectField(call, env.GetFieldID(kind, "method", "Ljava/lang/String;"))));
        return std::string(text.begin(), text.end());  // a Java method name: ASCII
    }();
    result.code = env.GetIntField(call, env.GetFieldID(kind, "code", "I"));
    // Kept as UTF-16 so that NUL units and surrogates can be compared exactly; a null Java string
    // becomes empty text through Utf16Of.
    result.data = Utf16Of(env, static_cast<jstring>(env.GetObjectField(call, env.GetFieldID(kind, "data", "Ljava/lang/String;"))));
    jobject thread = env.GetObjectField(call, env.GetFieldID(kind, "thread", "Ljava/lang/Thread;"));
    // Looked up on the object's own class, so a subclass of Thread works too. The name is read
    // now, not when the call was recorded.
    jmethodID getName = env.GetMethodID(env.GetObjectClass(thread), "getName", "()Ljava/lang/String;");
    auto nameText = static_cast<jstring>(env.CallObjectMethod(thread, getName));
    ExpectNoPendingException(env, "getName");
    const auto name = Utf16Of(env, nameText);
    result.threadName.assign(name.begin(), name.end());
    return result;
}

bool JavaTestHost::CallThreadAlive(int index) const {
    JNIEnv& env = MainJniEnv();
    LocalFrame frame(env);
    jobject call = CallObject(env, index);
    jobject thread = env.GetObjectField(call, env.GetFieldID(env.FindClass(kCallClass), "thread", "Ljava/lang/Thread;"));
    const jboolean alive = env.CallBooleanMethod(thread, env.GetMethodID(env.GetObjectClass(thread), "isAlive", "()Z"));
    ExpectNoPendingException(env, "isAlive");
    return alive == JNI_TRUE;
}

void JavaTestHost::ThrowFrom(const std::string& method) {
    JNIEnv& env = MainJniEnv();
    LocalFrame frame(env);
    // Widens byte by byte, which is right for ASCII method names only.
    const std::u16string name(method.begin(), method.end());
    env.CallVoidMethod(host_, env.GetMethodID(HostClass(env), "throwFrom", "(Ljava/lang/String;)V"), JavaText(env, name));
    ExpectNoPendingException(env, "throwFrom");
}

void JavaTestHost::SetRecording(bool on) {
    JNIEnv& env = MainJniEnv();
    LocalFrame frame(env);
    env.CallVoidMethod(host_, env.GetMethodID(HostClass(env), "setRecording", "(Z)V"), on ? JNI_TRUE : JNI_FALSE);
    ExpectNoPendingException(env, "setRecording");
}

// Needs a thread attached to the VM, because MainJniEnv throws on any other.
void JavaTestHost::SendFromThisThread(std::u16string_view object, std::u16string_view method, std::u16string_view data) {
    SendWith("sendFromThisThread", object, method, data);
}

void JavaTestHost::SendFromJavaThread(std::u16string_view object, std::u16string_view method, std::u16string_view data) {
    SendWith("sendFromJavaThread", object, method, data);
}

std::int64_t JavaTestHost::UsedHeapBytes() {
    JNIEnv& env = MainJniEnv();
    LocalFrame frame(env);
    jclass kind = HostClass(env);
    const jlong used = env.CallStaticLongMethod(kind, env.GetStaticMethodID(kind, "usedHeapBytes", "()J"));
    ExpectNoPendingException(env, "usedHeapBytes");
    return used;
}

}  // namespace bs::test

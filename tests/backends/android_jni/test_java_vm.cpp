#include "tests/backends/android_jni/test_java_vm.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace bs::test {

namespace {

std::mutex outputMutex;
std::string output;

// The VM's own printing, its -Xcheck:jni warnings included, comes here instead of to
// standard output.
jint JNICALL CatchOutput(FILE*, const char* format, va_list arguments) {
    va_list measure;
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return length;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.pop_back();
    std::lock_guard lock(outputMutex);
    output += text;
    return length;
}

// The host's native method is the bridge's exported function, looked up by its JNI name
// as Android's runtime looks it up in the application's library. On a desktop VM the
// test program is no library the VM loaded, so the method is registered by hand.
void RegisterTheBridgesNativeMethod(JNIEnv& env) {
    constexpr const char* kName = "Java_com_velm_player_VelmPlayerActivity_nativeSendMessage";
    void* function = dlsym(RTLD_DEFAULT, kName);
    if (!function) throw std::runtime_error(std::string("the test program exports no ") + kName);
    jclass kind = env.FindClass("com/velm/player/VelmPlayerActivity");
    if (!kind) throw std::runtime_error("the test host is not on the class path " BS_JAVA_TEST_HOST_CLASSES);
    JNINativeMethod method{const_cast<char*>("nativeSendMessage"),
                           const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"), function};
    const jint registered = env.RegisterNatives(kind, &method, 1);
    env.DeleteLocalRef(kind);
    if (registered != JNI_OK) throw std::runtime_error("cannot register the host's native method");
}

JavaVM* CreateVm() {
    std::string classPath = std::string("-Djava.class.path=") + BS_JAVA_TEST_HOST_CLASSES;
    std::vector<JavaVMOption> options;
    auto add = [&](const char* text, void* extra = nullptr) {
        JavaVMOption option{};
        option.optionString = const_cast<char*>(text);
        option.extraInfo = extra;
        options.push_back(option);
    };
    add(classPath.c_str());
    add("-Xcheck:jni");
    add("vfprintf", reinterpret_cast<void*>(&CatchOutput));
    // The VM leaves the test program's signals alone, and starts lean on two cores.
    add("-Xrs");
    add("-XX:+UseSerialGC");
    add("-Xmx256m");
    add("-XX:TieredStopAtLevel=1");
    JavaVMInitArgs arguments{};
    arguments.version = JNI_VERSION_1_8;
    arguments.nOptions = static_cast<jint>(options.size());
    arguments.options = options.data();
    arguments.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    const jint created = JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &arguments);
    if (created != JNI_OK) throw std::runtime_error("JNI_CreateJavaVM failed with " + std::to_string(created));
    RegisterTheBridgesNativeMethod(*env);
    return vm;
}

}  // namespace

JavaVM* TestJavaVm() {
    static JavaVM* vm = CreateVm();
    return vm;
}

JNIEnv& MainJniEnv() {
    JNIEnv* env = nullptr;
    if (TestJavaVm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK || !env)
        throw std::runtime_error("the calling thread is not attached to the test VM");
    return *env;
}

std::string TakeJvmOutput() {
    std::lock_guard lock(outputMutex);
    return std::exchange(output, {});
}

std::string Excerpt(const std::string& printed) {
    constexpr std::size_t kShown = 800;
    if (printed.size() <= kShown) return printed;
    return printed.substr(0, kShown) + "... (" + std::to_string(printed.size()) + " bytes in all)";
}

jstring JavaText(JNIEnv& env, std::u16string_view text) {
    return env.NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
}

std::u16string Utf16Of(JNIEnv& env, jstring text) {
    if (!text) return {};
    std::u16string units(static_cast<std::size_t>(env.GetStringLength(text)), u'\0');
    env.GetStringRegion(text, 0, static_cast<jsize>(units.size()), reinterpret_cast<jchar*>(units.data()));
    return units;
}

LocalFrame::LocalFrame(JNIEnv& env, jint capacity) : env_(env) {
    if (env_.PushLocalFrame(capacity) != JNI_OK) throw std::runtime_error("PushLocalFrame failed");
}

LocalFrame::~LocalFrame() { env_.PopLocalFrame(nullptr); }

void ExpectNoPendingException(JNIEnv& env, std::string_view where) {
    if (!env.ExceptionCheck()) return;
    jthrowable thrown = env.ExceptionOccurred();
    env.ExceptionClear();
    std::string text = "a Java exception";
    jclass kind = env.GetObjectClass(thrown);
    jmethodID toString = env.GetMethodID(kind, "toString", "()Ljava/lang/String;");
    auto message = static_cast<jstring>(env.CallObjectMethod(thrown, toString));
    if (!env.ExceptionCheck() && message) {
        const char* chars = env.GetStringUTFChars(message, nullptr);
        text = chars;
        env.ReleaseStringUTFChars(message, chars);
    }
    env.ExceptionClear();
    env.DeleteLocalRef(message);
    env.DeleteLocalRef(kind);
    env.DeleteLocalRef(thrown);
    ADD_FAILURE() << where << ": " << text << " is pending";
}

}  // namespace bs::test

// Read by LeakSanitizer (make sanitize) at start. The VM lives until the process ends and
// keeps its own allocations where the leak checker does not look, so what its libraries
// allocated is not reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjvm.so\nleak:libjava.so\n"; }

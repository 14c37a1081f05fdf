#include "backends/android_jni/jni_host_bridge.h"

#include <android/log.h>

#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/error.h"

namespace bs {

namespace {

// The calling thread's JNI environment, attached for the life of the thread if needed.
JNIEnv& Env(JavaVM* vm) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) return *env;
    // The NDK's jni.h takes a JNIEnv**, the JDK's (which checks this file off Android) a void**.
#ifdef __ANDROID__
    const jint attached = vm->AttachCurrentThread(&env, nullptr);
#else
    const jint attached = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
#endif
    if (attached != JNI_OK || !env) throw Error("JNI: cannot attach the thread");
    return *env;
}

// Raises with the pending Java exception's text, after clearing it.
void ThrowIfPending(JNIEnv& env, const std::string& what) {
    if (!env.ExceptionCheck()) return;
    jthrowable thrown = env.ExceptionOccurred();
    env.ExceptionClear();
    std::string text = what;
    if (jclass throwable = env.FindClass("java/lang/Throwable")) {
        jmethodID toString = env.GetMethodID(throwable, "toString", "()Ljava/lang/String;");
        auto message = static_cast<jstring>(env.CallObjectMethod(thrown, toString));
        if (!env.ExceptionCheck() && message) {
            const char* chars = env.GetStringUTFChars(message, nullptr);
            text += ": " + std::string(chars);
            env.ReleaseStringUTFChars(message, chars);
        }
        env.ExceptionClear();
    }
    throw Error(text);
}

// UTF-8 to a Java string through UTF-16: NewStringUTF takes modified UTF-8 and would
// mangle NUL bytes and characters outside the basic plane. Bad bytes become U+FFFD.
jstring JavaString(JNIEnv& env, std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        char32_t point = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        if (!valid || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            units.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (point >= 0x10000) {
            point -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(point));
        }
        i += static_cast<std::size_t>(length);
    }
    jstring result = env.NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
    ThrowIfPending(env, "JNI: cannot make a string");
    return result;
}

std::string NativeString(JNIEnv& env, jstring text) {
    if (!text) return {};
    const jsize length = env.GetStringLength(text);
    const jchar* units = env.GetStringChars(text, nullptr);
    std::string out;
    for (jsize i = 0; i < length; ++i) {
        char32_t point = units[i];
        if (point >= 0xD800 && point <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (point >= 0xD800 && point <= 0xDFFF)
            point = 0xFFFD;
        if (point < 0x80) {
            out += static_cast<char>(point);
        } else if (point < 0x800) {
            out += static_cast<char>(0xC0 | (point >> 6));
            out += static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            out += static_cast<char>(0xE0 | (point >> 12));
            out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (point >> 18));
            out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    env.ReleaseStringChars(text, units);
    return out;
}

// A global reference, deleted with the last copy of the handle.
class GlobalRef {
public:
    GlobalRef(JavaVM* vm, JNIEnv& env, jobject local) : vm_(vm), ref_(env.NewGlobalRef(local)) {
        env.DeleteLocalRef(local);
    }
    ~GlobalRef() {
        if (ref_) Env(vm_).DeleteGlobalRef(ref_);
    }
    GlobalRef(const GlobalRef&) = delete;
    GlobalRef& operator=(const GlobalRef&) = delete;
    jobject Get() const { return ref_; }

private:
    JavaVM* vm_;
    jobject ref_;
};

class JniActivity : public HostActivity {
public:
    JniActivity(JavaVM* vm, JNIEnv& env, jobject activity) : vm_(vm), activity_(vm, env, activity) {
        jclass kind = env.GetObjectClass(activity_.Get());
        getVelmMsg_ = env.GetMethodID(kind, "GetVelmMsg", "(ILjava/lang/String;)V");
        ThrowIfPending(env, "JNI: the activity has no GetVelmMsg(int, String)");
        copyText_ = env.GetMethodID(kind, "CopyTextToClipboard", "(Ljava/lang/String;)V");
        ThrowIfPending(env, "JNI: the activity has no CopyTextToClipboard(String)");
        getUUID_ = env.GetMethodID(kind, "GetUUID", "(ILjava/lang/String;)V");
        ThrowIfPending(env, "JNI: the activity has no GetUUID(int, String)");
        env.DeleteLocalRef(kind);
    }
    void GetVelmMsg(std::int32_t code, const std::string& payload) override { Call(getVelmMsg_, code, payload); }
    void CopyTextToClipboard(const std::string& text) override {
        JNIEnv& env = Env(vm_);
        jstring argument = JavaString(env, text);
        env.CallVoidMethod(activity_.Get(), copyText_, argument);
        Finish(env, argument);
    }
    void GetUUID(std::int32_t code, const std::string& argument) override { Call(getUUID_, code, argument); }

private:
    void Call(jmethodID method, std::int32_t code, const std::string& text) {
        JNIEnv& env = Env(vm_);
        jstring argument = JavaString(env, text);
        env.CallVoidMethod(activity_.Get(), method, static_cast<jint>(code), argument);
        Finish(env, argument);
    }
    // The host's methods must not throw; one that does is cleared here so the next JNI
    // call is legal, and written to the system log rather than raised into the shell.
    static void Finish(JNIEnv& env, jstring argument) {
        if (env.ExceptionCheck()) {
            env.ExceptionDescribe();
            env.ExceptionClear();
            __android_log_write(ANDROID_LOG_ERROR, "bootshell", "a host activity method threw");
        }
        env.DeleteLocalRef(argument);
    }

    JavaVM* vm_;
    GlobalRef activity_;
    jmethodID getVelmMsg_ = nullptr;
    jmethodID copyText_ = nullptr;
    jmethodID getUUID_ = nullptr;
};

class JniClass : public HostClass {
public:
    JniClass(JavaVM* vm, JNIEnv& env, jclass kind) : vm_(vm), class_(vm, env, kind) {}
    std::shared_ptr<HostActivity> GetStaticActivity(std::string_view field) override {
        JNIEnv& env = Env(vm_);
        auto kind = static_cast<jclass>(class_.Get());
        const std::string name(field);
        jfieldID id = env.GetStaticFieldID(kind, name.c_str(), "Landroid/app/Activity;");
        ThrowIfPending(env, "JNI: no static field " + name);
        jobject activity = env.GetStaticObjectField(kind, id);
        ThrowIfPending(env, "JNI: cannot read " + name);
        if (!activity) throw Error("JNI: " + name + " is null");
        return std::make_shared<JniActivity>(vm_, env, activity);
    }

private:
    JavaVM* vm_;
    GlobalRef class_;
};

std::mutex sinkMutex;
JniHostBridge::MessageSink messageSink;

}  // namespace

std::shared_ptr<HostClass> JniHostBridge::FindClass(std::string_view className) {
    JNIEnv& env = Env(vm_);
    std::string slashed(className);
    for (char& c : slashed)
        if (c == '.') c = '/';
    jclass kind = env.FindClass(slashed.c_str());
    ThrowIfPending(env, "JNI: cannot find the class " + std::string(className));
    if (!kind) throw Error("JNI: cannot find the class " + std::string(className));
    return std::make_shared<JniClass>(vm_, env, kind);
}

void JniHostBridge::SetMessageSink(MessageSink sink) {
    std::lock_guard lock(sinkMutex);
    messageSink = std::move(sink);
}

}  // namespace bs

extern "C" JNIEXPORT void JNICALL Java_com_velm_player_VelmPlayerActivity_nativeSendMessage(JNIEnv* env, jclass,
                                                                                            jstring object,
                                                                                            jstring method,
                                                                                            jstring data) {
    std::string objectName = bs::NativeString(*env, object);
    std::string methodName = bs::NativeString(*env, method);
    std::string text = bs::NativeString(*env, data);
    std::lock_guard lock(bs::sinkMutex);
    if (bs::messageSink) bs::messageSink(std::move(objectName), std::move(methodName), std::move(text));
}

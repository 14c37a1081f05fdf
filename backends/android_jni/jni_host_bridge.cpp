#include "backends/android_jni/jni_host_bridge.h"

#include <android/log.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/error.h"

namespace bs {

namespace {

constexpr const char* kLogTag = "bootshell";

void WriteSystemLog(int priority, const std::string& text) { __android_log_write(priority, kLogTag, text.c_str()); }

// Detaches, when its thread ends, a thread that Env attached. A thread that ends
// attached leaks its Java thread object and keeps the VM from shutting down, and
// Android's runtime aborts the process over it.
class AttachedThread {
public:
    AttachedThread() = default;
    AttachedThread(const AttachedThread&) = delete;
    AttachedThread& operator=(const AttachedThread&) = delete;
    ~AttachedThread() {
        if (vm_) vm_->DetachCurrentThread();
    }
    void Attached(JavaVM* vm) { vm_ = vm; }

private:
    JavaVM* vm_ = nullptr;
};

thread_local AttachedThread attachedThread;

// The calling thread's JNI environment. A thread the VM does not know yet is attached
// until it ends; one that was attached already (a Java thread, or one the host
// attached) is left as it is.
JNIEnv& Env(JavaVM* vm) {
    if (!vm) throw Error("JNI: no Java VM");
    JNIEnv* env = nullptr;
    const jint state = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    if (state == JNI_OK && env) return *env;
    if (state != JNI_EDETACHED) throw Error("JNI: the Java VM does not offer JNI 1.6");
    JavaVMAttachArgs arguments{JNI_VERSION_1_6, const_cast<char*>(kLogTag), nullptr};
    // The NDK's jni.h takes a JNIEnv**, the JDK's (the desktop build) a void**.
#ifdef __ANDROID__
    const jint attached = vm->AttachCurrentThread(&env, &arguments);
#else
    const jint attached = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &arguments);
#endif
    if (attached != JNI_OK || !env) throw Error("JNI: cannot attach the thread to the Java VM");
    attachedThread.Attached(vm);
    return *env;
}

// A local reference deleted when it goes out of scope. The shell's threads call in from
// native code, where no Java frame ever returns to free local references: each one not
// deleted here stays until the thread ends.
template <class Reference>
class Local {
public:
    Local(JNIEnv& env, Reference reference) : env_(env), reference_(reference) {}
    ~Local() {
        if (reference_) env_.DeleteLocalRef(reference_);
    }
    Local(const Local&) = delete;
    Local& operator=(const Local&) = delete;
    Reference Get() const { return reference_; }

private:
    JNIEnv& env_;
    Reference reference_;
};

std::string NativeString(JNIEnv& env, jstring text);

// The pending Java exception's text (its toString), after clearing it; nothing when
// none is pending.
std::optional<std::string> TakePendingException(JNIEnv& env) {
    if (!env.ExceptionCheck()) return std::nullopt;
    Local<jthrowable> thrown(env, env.ExceptionOccurred());
    env.ExceptionClear();
    Local<jclass> kind(env, env.GetObjectClass(thrown.Get()));
    jmethodID toString = env.GetMethodID(kind.Get(), "toString", "()Ljava/lang/String;");
    if (env.ExceptionCheck()) {
        env.ExceptionClear();
        return "an exception without toString";
    }
    Local<jstring> text(env, static_cast<jstring>(env.CallObjectMethod(thrown.Get(), toString)));
    if (env.ExceptionCheck()) {
        env.ExceptionClear();
        return "an exception whose toString threw";
    }
    try {
        return NativeString(env, text.Get());
    } catch (const Error&) {
        return "an exception whose text cannot be read";
    }
}

// Raises with the pending Java exception's text, after clearing it.
void ThrowIfPending(JNIEnv& env, const std::string& what) {
    if (auto text = TakePendingException(env)) throw Error(what + ": " + *text);
}

// UTF-8 to a Java string through UTF-16: NewStringUTF takes modified UTF-8 and would
// mangle NUL bytes and characters outside the basic plane. Bytes that are not UTF-8
// (overlong forms and encoded surrogates included) become U+FFFD.
jstring JavaString(JNIEnv& env, std::string_view text) {
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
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
        if (!valid || point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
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
    if (!result) throw Error("JNI: cannot make a string");
    return result;
}

// A Java string as UTF-8; a lone surrogate becomes U+FFFD.
std::string NativeString(JNIEnv& env, jstring text) {
    if (!text) return {};
    const jsize length = env.GetStringLength(text);
    const jchar* units = env.GetStringChars(text, nullptr);
    if (!units) {
        ThrowIfPending(env, "JNI: cannot read a string");
        throw Error("JNI: cannot read a string");
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(length));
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
    // Takes over the local reference, which is deleted.
    GlobalRef(JavaVM* vm, JNIEnv& env, jobject local) : vm_(vm), ref_(env.NewGlobalRef(local)) {
        env.DeleteLocalRef(local);
        if (!ref_) throw Error("JNI: cannot keep a global reference");
    }
    ~GlobalRef() {
        if (!ref_) return;
        try {
            Env(vm_).DeleteGlobalRef(ref_);
        } catch (const Error&) {
            // A thread that cannot attach any more (the VM is going) leaves it to the VM.
        }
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
        Local<jclass> kind(env, env.GetObjectClass(activity_.Get()));
        getVelmMsg_ = env.GetMethodID(kind.Get(), "GetVelmMsg", "(ILjava/lang/String;)V");
        ThrowIfPending(env, "JNI: the activity has no GetVelmMsg(int, String)");
        copyText_ = env.GetMethodID(kind.Get(), "CopyTextToClipboard", "(Ljava/lang/String;)V");
        ThrowIfPending(env, "JNI: the activity has no CopyTextToClipboard(String)");
        getUUID_ = env.GetMethodID(kind.Get(), "GetUUID", "(ILjava/lang/String;)V");
        ThrowIfPending(env, "JNI: the activity has no GetUUID(int, String)");
    }
    void GetVelmMsg(std::int32_t code, const std::string& payload) override {
        Call("GetVelmMsg", getVelmMsg_, code, payload);
    }
    void CopyTextToClipboard(const std::string& text) override {
        Call("CopyTextToClipboard", copyText_, std::nullopt, text);
    }
    void GetUUID(std::int32_t code, const std::string& argument) override {
        Call("GetUUID", getUUID_, code, argument);
    }

private:
    // The host's methods must not throw, and the shell does not guard its calls: a Java
    // exception is cleared here so the next JNI call is legal, and a call that cannot be
    // made (no thread attachment, no memory for the string) is dropped; either is written
    // to the system log rather than raised into the shell.
    void Call(const char* name, jmethodID method, std::optional<std::int32_t> code, const std::string& text) {
        try {
            JNIEnv& env = Env(vm_);
            Local<jstring> argument(env, JavaString(env, text));
            if (code)
                env.CallVoidMethod(activity_.Get(), method, static_cast<jint>(*code), argument.Get());
            else
                env.CallVoidMethod(activity_.Get(), method, argument.Get());
            if (auto thrown = TakePendingException(env))
                WriteSystemLog(ANDROID_LOG_ERROR, std::string("JNI: the host's ") + name + " threw " + *thrown);
        } catch (const Error& e) {
            WriteSystemLog(ANDROID_LOG_ERROR, std::string("JNI: ") + name + " was not called: " + e.what());
        }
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

// Runs on the host's thread, inside a Java frame: nothing may be thrown through it.
extern "C" JNIEXPORT void JNICALL Java_com_velm_player_VelmPlayerActivity_nativeSendMessage(JNIEnv* env, jclass,
                                                                                            jstring object,
                                                                                            jstring method,
                                                                                            jstring data) {
    try {
        std::string objectName = bs::NativeString(*env, object);
        std::string methodName = bs::NativeString(*env, method);
        std::string text = bs::NativeString(*env, data);
        std::lock_guard lock(bs::sinkMutex);
        if (bs::messageSink) bs::messageSink(std::move(objectName), std::move(methodName), std::move(text));
    } catch (const std::exception& e) {
        bs::WriteSystemLog(ANDROID_LOG_ERROR, std::string("JNI: a host message was dropped: ") + e.what());
    }
}

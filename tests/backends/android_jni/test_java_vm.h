#pragma once
// The test program's one Java VM. A process can create only one, so it is made on first
// use, on the main thread, and lives until the process ends: ctest runs each test in a
// process of its own, a direct run of the program shares one VM among all its tests, and
// listing the tests starts none.
//
// The VM runs with -Xcheck:jni and its class path holds the compiled test host. What
// it prints (the checker's warnings above all) is caught, so a test can require that
// nothing was.
#include <jni.h>

#include <string>
#include <string_view>

namespace bs::test {

JavaVM* TestJavaVm();
// The environment of the main thread, which created the VM.
JNIEnv& MainJniEnv();
// What the VM printed since the last call, and forgets it.
std::string TakeJvmOutput();
// The start of what the VM printed, for a failure message: a leak repeats its warning.
std::string Excerpt(const std::string& printed);

// Java strings built and read as UTF-16 by the tests themselves, never through the
// bridge's own conversions. A local reference: delete it, or make it inside a LocalFrame.
jstring JavaText(JNIEnv& env, std::u16string_view text);
std::u16string Utf16Of(JNIEnv& env, jstring text);

// A frame of local references, popped when it goes: the main thread never returns to
// Java, so every local reference a test makes would otherwise stay for good and show up
// as a leak to the checker.
class LocalFrame {
public:
    explicit LocalFrame(JNIEnv& env, jint capacity = 16);
    ~LocalFrame();
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

private:
    JNIEnv& env_;
};

// Fails the running test when a Java exception is pending, with its text, and clears it.
void ExpectNoPendingException(JNIEnv& env, std::string_view where);

}  // namespace bs::test

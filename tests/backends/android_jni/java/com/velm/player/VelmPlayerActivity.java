package com.velm.player;

import android.app.Activity;
import java.util.ArrayList;
import java.util.List;

// The test host: the player class of a host application, as the shell's JNI bridge
// expects it. Its running instance sits in "currentActivity", records every call the
// shell makes on it, throws from a method when told to, and sends messages in through
// the native method the shell defines, from the thread of the test or a Java thread of
// its own.
public class VelmPlayerActivity extends Activity {
    public static Activity currentActivity;

    static native void nativeSendMessage(String object, String method, String data);

    // One call from the shell, with the Java thread it arrived on.
    public static final class Call {
        public final String method;
        public final int code;
        public final String data;
        public final Thread thread;

        Call(String method, int code, String data, Thread thread) {
            this.method = method;
            this.code = code;
            this.data = data;
            this.thread = thread;
        }
    }

    private final List<Call> calls = new ArrayList<>();
    private long received;
    private volatile boolean recording = true;
    private volatile String throwingMethod = "";

    public void GetVelmMsg(int code, String payload) {
        receive("GetVelmMsg", code, payload);
    }

    public void CopyTextToClipboard(String text) {
        receive("CopyTextToClipboard", 0, text);
    }

    public void GetUUID(int code, String argument) {
        receive("GetUUID", code, argument);
    }

    private void receive(String method, int code, String data) {
        synchronized (this) {
            ++received;
            if (recording) calls.add(new Call(method, code, data, Thread.currentThread()));
        }
        if (method.equals(throwingMethod)) throw new IllegalStateException("the test host's " + method + " throws");
    }

    // ---- what the tests use ----

    // A fresh host as the running activity.
    public static VelmPlayerActivity install() {
        VelmPlayerActivity host = new VelmPlayerActivity();
        currentActivity = host;
        return host;
    }

    public static void uninstall() {
        currentActivity = null;
    }

    // The method of that name throws after recording its call; "" for none.
    public void throwFrom(String method) {
        throwingMethod = method;
    }

    // Off, calls are only counted: long runs keep no record of each.
    public void setRecording(boolean on) {
        recording = on;
    }

    public synchronized int callCount() {
        return calls.size();
    }

    public synchronized long receivedCount() {
        return received;
    }

    public synchronized Call call(int index) {
        return calls.get(index);
    }

    public static void sendFromThisThread(String object, String method, String data) {
        nativeSendMessage(object, method, data);
    }

    // Sends from a new Java thread and returns when it has ended.
    public static void sendFromJavaThread(String object, String method, String data) throws InterruptedException {
        Thread sender = new Thread(() -> nativeSendMessage(object, method, data), "test-host-sender");
        sender.start();
        sender.join();
    }

    // The Java heap in use after a collection.
    public static long usedHeapBytes() {
        Runtime runtime = Runtime.getRuntime();
        runtime.gc();
        return runtime.totalMemory() - runtime.freeMemory();
    }
}

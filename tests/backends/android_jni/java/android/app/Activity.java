package android.app;

// The desktop's stand-in for the platform's activity class: the host contract declares
// the player's "currentActivity" field with this type, so the test host needs a class of
// this name. Nothing of it is used.
public class Activity {
}

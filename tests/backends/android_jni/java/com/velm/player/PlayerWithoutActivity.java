package com.velm.player;

// A player class without the "currentActivity" field, as a host application that does
// not keep its activity there would have.
public class PlayerWithoutActivity {
    public static Object current;
}

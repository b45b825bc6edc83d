package android.app;

import android.content.Context;

/** Stand-in for the platform's application object. */
public class Application extends Context {}

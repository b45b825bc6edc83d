package android.content;

/** Stand-in for the platform's context type: only its name matters to the library. */
public abstract class Context {}

// Sanitizer reports that are not faults of our code. Read by the sanitizer runtimes in sanitizer
// builds; unused functions otherwise.

// LeakSanitizer: fontconfig keeps the font patterns Qt's font database asked for until the
// process ends.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// ThreadSanitizer: the CD drive's worker hands the end of a play to the UI thread as a queued
// call (QMetaObject::invokeMethod, whose inlined part is named invokeMethod). Qt posts the call
// under its own lock, which ThreadSanitizer cannot see in the distribution's uninstrumented Qt, so
// the UI thread's use and deletion of what the worker allocated for the call look unsynchronised.
// Only races with a side inside that posting are named here.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return "race:invokeMethod\n";
}

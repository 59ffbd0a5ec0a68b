// Leaks that LeakSanitizer finds in system libraries rather than in our code: fontconfig keeps
// font patterns that Qt's font database asked for until the process ends. Read by LeakSanitizer
// in sanitizer builds; an unused function otherwise.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

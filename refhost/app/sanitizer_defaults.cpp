// In a build with AddressSanitizer: its leak check at exit must not follow the dynamic TLS
// blocks of libraries opened with dlopen (Qt's thread-local data, once the window library
// is open). Its tracking of those blocks at times misreads glibc's layout, and the leak
// check then crashes in its tracer ("Tracer caught signal 11"), failing a run that leaked
// nothing. The leaks themselves are still found; the options given in ASAN_OPTIONS add to
// these.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif

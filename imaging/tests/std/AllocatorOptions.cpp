// Under AddressSanitizer an allocation that cannot be served must come back empty, as it does
// without the sanitizer, so that the too-large-bitmap tests see the allocator's own failure.
#if defined(APP_SANITIZE)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

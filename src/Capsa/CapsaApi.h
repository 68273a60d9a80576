#ifndef CAPSA_CAPSAAPI_H
#define CAPSA_CAPSAAPI_H

/* Everything in the shared Capsa library is hidden unless marked with this.
   Plain C, so the flat interface header can use it from C hosts too. */
#define CAPSA_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define CAPSA_EXTERN_C extern "C"
#define CAPSA_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define CAPSA_EXTERN_C
#define CAPSA_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#endif

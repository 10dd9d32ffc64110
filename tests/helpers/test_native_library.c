/* A native library for the tests of external calls and extension packages:
 * functions of every kind of signature the engine calls (texts and reals
 * mixed up to four arguments, 5 to 16 reals), a callback registration that
 * posts an asynchronous event with a ds_map, and initialisation and
 * finalisation functions that leave their marks. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*PostEventFn)(int map, int subtype);
typedef int (*CreateMapFn)(int count, ...);
typedef int (*AddRealFn)(int map, const char* key, double value);
typedef int (*AddTextFn)(int map, const char* key, const char* value);

static PostEventFn s_post;
static CreateMapFn s_create;
static AddRealFn s_addReal;
static AddTextFn s_addText;
static int s_registrations;
static int s_inits;
static int s_finals;
static char s_text[1024];

double tn_add(double a, double b) { return a + b; }
double tn_pi(void) { return 3.25; }
const char* tn_greet(const char* name) {
    snprintf(s_text, sizeof s_text, "hello %s", name != NULL ? name : "(null)");
    return s_text;
}
const char* tn_version(void) { return "tn 1"; }
/* The text given, for calls that cost as little as a call can. */
const char* tn_echo(const char* text) { return text; }
/* Mixed arguments: each shows where its texts and reals arrived. */
double tn_len_plus(const char* text, double d) { return (text != NULL ? (double)strlen(text) : -1.0) + d; }
const char* tn_join3(const char* a, double n, const char* b) {
    snprintf(s_text, sizeof s_text, "%s|%g|%s", a != NULL ? a : "(null)", n, b != NULL ? b : "(null)");
    return s_text;
}
const char* tn_join4(double a, const char* b, double c, const char* d) {
    snprintf(s_text, sizeof s_text, "%g|%s|%g|%s", a, b != NULL ? b : "(null)", c, d != NULL ? d : "(null)");
    return s_text;
}
double tn_mix4(const char* a, const char* b, const char* c, double d) {
    return (double)(strlen(a) * 100 + strlen(b) * 10 + strlen(c)) + d;
}
const char* tn_null(void) { return NULL; }
/* The address a pointer argument arrived as. */
double tn_pointer_is(const char* p, double expected) { return (double)(size_t)p == expected ? 1.0 : 0.0; }

/* 5 to 16 reals: sum of i * a_i, so that an argument in the wrong place shows. */
#define W(i, a) ((double)(i) * (a))
double tn_sum5(double a, double b, double c, double d, double e) { return W(1, a) + W(2, b) + W(3, c) + W(4, d) + W(5, e); }
double tn_sum8(double a, double b, double c, double d, double e, double f, double g, double h) {
    return W(1, a) + W(2, b) + W(3, c) + W(4, d) + W(5, e) + W(6, f) + W(7, g) + W(8, h);
}
double tn_sum12(double a, double b, double c, double d, double e, double f, double g, double h, double i, double j,
                double k, double l) {
    return W(1, a) + W(2, b) + W(3, c) + W(4, d) + W(5, e) + W(6, f) + W(7, g) + W(8, h) + W(9, i) + W(10, j) +
           W(11, k) + W(12, l);
}
double tn_sum16(double a, double b, double c, double d, double e, double f, double g, double h, double i, double j,
                double k, double l, double m, double n, double o, double p) {
    return W(1, a) + W(2, b) + W(3, c) + W(4, d) + W(5, e) + W(6, f) + W(7, g) + W(8, h) + W(9, i) + W(10, j) +
           W(11, k) + W(12, l) + W(13, m) + W(14, n) + W(15, o) + W(16, p);
}
const char* tn_count6(double a, double b, double c, double d, double e, double f) {
    snprintf(s_text, sizeof s_text, "%g", a + b + c + d + e + f);
    return s_text;
}

void tn_RegisterCallbacks(void* post, void* create, void* addReal, void* addText) {
    s_post = (PostEventFn)post;
    s_create = (CreateMapFn)create;
    s_addReal = (AddRealFn)addReal;
    s_addText = (AddTextFn)addText;
    ++s_registrations;
}
double tn_registrations(void) { return s_registrations; }

/* Posts Other event `subtype` with a map {"value": value, "kind": "native",
 * "made": "by create"}; answers the map's index, -1 without callbacks. */
double tn_post_event(double value, double subtype) {
    if (s_create == NULL || s_post == NULL) return -1.0;
    int map = s_create(1, "made", 0.0, "by create");
    s_addReal(map, "value", value);
    s_addText(map, "kind", "native");
    s_post(map, (int)subtype);
    return map;
}

/* Initialisation and finalisation: counted, and the finalisation writes
 * "final <count>" to the file TN_MARKER names. */
double tn_init(void) { return ++s_inits; }
double tn_inits(void) { return s_inits; }
double tn_final(void) {
    ++s_finals;
    const char* path = getenv("TN_MARKER");
    if (path != NULL) {
        FILE* f = fopen(path, "w");
        if (f != NULL) {
            fprintf(f, "final %d\n", s_finals);
            fclose(f);
        }
    }
    return s_finals;
}
double tn_finals(void) { return s_finals; }

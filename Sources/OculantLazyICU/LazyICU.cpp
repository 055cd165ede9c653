// ICU's C functions for the command-line tool, which opens ICU's libraries only when a command
// first works with clock times or text rules: most commands never need it, and loading it would
// cost more than the rest of the tool. Each function below has ICU's own name and signature
// (with ICU's version suffix, from its headers) and forwards to the function of that name in
// the opened library. The application and the tests link ICU as usual.

#include <cstdio>
#include <dlfcn.h>
#include <unicode/ubrk.h>
#include <unicode/ucal.h>
#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include <unicode/uversion.h>
#include <unistd.h>

// Stringizing goes through a second macro so that its argument is expanded first.
// U_ICU_VERSION_MAJOR_NUM becomes its digits, and a function name that ICU's headers rename
// becomes the suffixed name the library exports.
#define OCULANT_ICU_TEXT(x) #x
#define OCULANT_ICU_NAME(x) OCULANT_ICU_TEXT(x)

namespace {

// A tool without ICU cannot go on, just as if the loader had not found it at start.
[[noreturn]] void fail(const char* problem) {
    // dlerror may return null, so a fallback text keeps fprintf from receiving a null string.
    std::fprintf(stderr, "oculant: cannot load ICU: %s\n", problem ? problem : "unknown error");
    // _exit skips the flushing of stdio buffers that exit would do, so the message is flushed
    // first or it could be lost.
    std::fflush(stderr);
    ::_exit(127);
}

// The function-local static is initialised once, on the first call from any forwarder, and C++
// guards that initialisation against concurrent first calls. The handle is never closed, so every
// resolved pointer stays usable for the life of the process.
void* library() {
    // The internationalisation library brings the common and data libraries with it.
    static void* const handle = [] {
        // Only the major version number is appended. RTLD_NOW binds all the library's references
        // at open, so a broken installation fails here rather than in the middle of a call.
        void* opened =
            ::dlopen("libicui18n.so." OCULANT_ICU_NAME(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
        // Because fail does not return, the handle is never null once initialised.
        if (opened == nullptr)
            fail(::dlerror());
        return opened;
    }();
    return handle;
}

// Lookup through the handle searches the opened library and the libraries it brought in, not this
// executable. It therefore reaches ICU's definition rather than the forwarder of the same name
// defined below.
template <typename Function> Function resolve(const char* name) {
    void* symbol = ::dlsym(library(), name);
    // A name the opened library does not export ends the process, and only at the first call of
    // that function.
    if (symbol == nullptr)
        fail(::dlerror());
    // Function is the type of a pointer to ICU's own declaration, so the forwarded call is checked
    // against ICU's signature at compile time.
    return reinterpret_cast<Function>(symbol);
}

} // namespace

// The body of a forwarding function: finds ICU's function once, then calls it.
#define OCULANT_ICU_FORWARD(function, ...)                                                                   \
    static const auto target = resolve<decltype(&function)>(OCULANT_ICU_NAME(function));                     \
    return target(__VA_ARGS__)

// Each forwarder has its own static target, so every function is looked up once, on its first
// call. A run that calls none of them never opens the library.
U_CAPI UChar* U_EXPORT2 u_strFromUTF8WithSub(UChar* dest, int32_t destCapacity, int32_t* pDestLength,
                                             const char* src, int32_t srcLength, UChar32 subchar,
                                             int32_t* pNumSubstitutions, UErrorCode* pErrorCode) {
    OCULANT_ICU_FORWARD(u_strFromUTF8WithSub, dest, destCapacity, pDestLength, src, srcLength, subchar,
                        pNumSubstitutions, pErrorCode);
}

// Arguments and result pass through unchanged, so buffer sizing, substitution counts and error
// codes behave exactly as ICU defines them.
U_CAPI char* U_EXPORT2 u_strToUTF8WithSub(char* dest, int32_t destCapacity, int32_t* pDestLength,
                                          const UChar* src, int32_t srcLength, UChar32 subchar,
                                          int32_t* pNumSubstitutions, UErrorCode* pErrorCode) {
    OCULANT_ICU_FORWARD(u_strToUTF8WithSub, dest, destCapacity, pDestLength, src, srcLength, subchar,
                        pNumSubstitutions, pErrorCode);
}

// Objects opened through one forwarder and closed through another reach the same library, because
// every lookup uses the one handle.
U_CAPI UCalendar* U_EXPORT2 ucal_open(const UChar* zoneID, int32_t len, const char* locale,
                                      UCalendarType type, UErrorCode* status) {
    OCULANT_ICU_FORWARD(ucal_open, zoneID, len, locale, type, status);
}

// Returning the result of a void call is allowed in C++, so the same macro serves functions
// without a result.
U_CAPI void U_EXPORT2 ucal_close(UCalendar* cal) {
    OCULANT_ICU_FORWARD(ucal_close, cal);
}

U_CAPI void U_EXPORT2 ucal_setAttribute(UCalendar* cal, UCalendarAttribute attr, int32_t newValue) {
    OCULANT_ICU_FORWARD(ucal_setAttribute, cal, attr, newValue);
}

U_CAPI void U_EXPORT2 ucal_clear(UCalendar* calendar) {
    OCULANT_ICU_FORWARD(ucal_clear, calendar);
}

U_CAPI void U_EXPORT2 ucal_set(UCalendar* cal, UCalendarDateFields field, int32_t value) {
    OCULANT_ICU_FORWARD(ucal_set, cal, field, value);
}

U_CAPI int32_t U_EXPORT2 ucal_get(const UCalendar* cal, UCalendarDateFields field, UErrorCode* status) {
    OCULANT_ICU_FORWARD(ucal_get, cal, field, status);
}

U_CAPI void U_EXPORT2 ucal_setMillis(UCalendar* cal, UDate dateTime, UErrorCode* status) {
    OCULANT_ICU_FORWARD(ucal_setMillis, cal, dateTime, status);
}

U_CAPI UDate U_EXPORT2 ucal_getMillis(const UCalendar* cal, UErrorCode* status) {
    OCULANT_ICU_FORWARD(ucal_getMillis, cal, status);
}

U_CAPI void U_EXPORT2 ucal_add(UCalendar* cal, UCalendarDateFields field, int32_t amount,
                               UErrorCode* status) {
    OCULANT_ICU_FORWARD(ucal_add, cal, field, amount, status);
}

U_CAPI int32_t U_EXPORT2 ucal_getCanonicalTimeZoneID(const UChar* id, int32_t len, UChar* result,
                                                     int32_t resultCapacity, UBool* isSystemID,
                                                     UErrorCode* status) {
    OCULANT_ICU_FORWARD(ucal_getCanonicalTimeZoneID, id, len, result, resultCapacity, isSystemID, status);
}

U_CAPI int32_t U_EXPORT2 ucal_getHostTimeZone(UChar* result, int32_t resultCapacity, UErrorCode* ec) {
    OCULANT_ICU_FORWARD(ucal_getHostTimeZone, result, resultCapacity, ec);
}

U_CAPI UBool U_EXPORT2 ucal_getTimeZoneTransitionDate(const UCalendar* cal, UTimeZoneTransitionType type,
                                                      UDate* transition, UErrorCode* status) {
    OCULANT_ICU_FORWARD(ucal_getTimeZoneTransitionDate, cal, type, transition, status);
}

U_CAPI UCollator* U_EXPORT2 ucol_open(const char* loc, UErrorCode* status) {
    OCULANT_ICU_FORWARD(ucol_open, loc, status);
}

U_CAPI void U_EXPORT2 ucol_close(UCollator* coll) {
    OCULANT_ICU_FORWARD(ucol_close, coll);
}

U_CAPI void U_EXPORT2 ucol_setAttribute(UCollator* coll, UColAttribute attr, UColAttributeValue value,
                                        UErrorCode* status) {
    OCULANT_ICU_FORWARD(ucol_setAttribute, coll, attr, value, status);
}

U_CAPI UCollationResult U_EXPORT2 ucol_strcollUTF8(const UCollator* coll, const char* source, int32_t sourceLength,
                                                   const char* other, int32_t otherLength, UErrorCode* status) {
    OCULANT_ICU_FORWARD(ucol_strcollUTF8, coll, source, sourceLength, other, otherLength, status);
}

// The eight parameters match ICU's declaration one for one; a mismatch would not compile, since
// the resolved pointer has ICU's type.
U_CAPI UDateFormat* U_EXPORT2 udat_open(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle,
                                        const char* locale, const UChar* tzID, int32_t tzIDLength,
                                        const UChar* pattern, int32_t patternLength, UErrorCode* status) {
    OCULANT_ICU_FORWARD(udat_open, timeStyle, dateStyle, locale, tzID, tzIDLength, pattern, patternLength,
                        status);
}

U_CAPI void U_EXPORT2 udat_close(UDateFormat* format) {
    OCULANT_ICU_FORWARD(udat_close, format);
}

U_CAPI int32_t U_EXPORT2 udat_format(const UDateFormat* format, UDate dateToFormat, UChar* result,
                                     int32_t resultLength, UFieldPosition* position, UErrorCode* status) {
    OCULANT_ICU_FORWARD(udat_format, format, dateToFormat, result, resultLength, position, status);
}

U_CAPI int32_t U_EXPORT2 udat_toPattern(const UDateFormat* fmt, UBool localized, UChar* result,
                                        int32_t resultLength, UErrorCode* status) {
    OCULANT_ICU_FORWARD(udat_toPattern, fmt, localized, result, resultLength, status);
}

U_CAPI int32_t U_EXPORT2 udat_getSymbols(const UDateFormat* fmt, UDateFormatSymbolType type,
                                         int32_t symbolIndex, UChar* result, int32_t resultLength,
                                         UErrorCode* status) {
    OCULANT_ICU_FORWARD(udat_getSymbols, fmt, type, symbolIndex, result, resultLength, status);
}

U_CAPI UDateTimePatternGenerator* U_EXPORT2 udatpg_open(const char* locale, UErrorCode* pErrorCode) {
    OCULANT_ICU_FORWARD(udatpg_open, locale, pErrorCode);
}

U_CAPI void U_EXPORT2 udatpg_close(UDateTimePatternGenerator* dtpg) {
    OCULANT_ICU_FORWARD(udatpg_close, dtpg);
}

U_CAPI int32_t U_EXPORT2 udatpg_getBestPattern(UDateTimePatternGenerator* dtpg, const UChar* skeleton,
                                               int32_t length, UChar* bestPattern, int32_t capacity,
                                               UErrorCode* pErrorCode) {
    OCULANT_ICU_FORWARD(udatpg_getBestPattern, dtpg, skeleton, length, bestPattern, capacity, pErrorCode);
}

U_CAPI UBreakIterator* U_EXPORT2 ubrk_open(UBreakIteratorType type, const char* locale, const UChar* text,
                                           int32_t textLength, UErrorCode* status) {
    OCULANT_ICU_FORWARD(ubrk_open, type, locale, text, textLength, status);
}

U_CAPI void U_EXPORT2 ubrk_close(UBreakIterator* bi) {
    OCULANT_ICU_FORWARD(ubrk_close, bi);
}

U_CAPI void U_EXPORT2 ubrk_setUText(UBreakIterator* bi, UText* text, UErrorCode* status) {
    OCULANT_ICU_FORWARD(ubrk_setUText, bi, text, status);
}

U_CAPI int32_t U_EXPORT2 ubrk_first(UBreakIterator* bi) {
    OCULANT_ICU_FORWARD(ubrk_first, bi);
}

U_CAPI int32_t U_EXPORT2 ubrk_next(UBreakIterator* bi) {
    OCULANT_ICU_FORWARD(ubrk_next, bi);
}

U_CAPI UText* U_EXPORT2 utext_openUTF8(UText* ut, const char* s, int64_t length, UErrorCode* status) {
    OCULANT_ICU_FORWARD(utext_openUTF8, ut, s, length, status);
}

// utext_close hands back a pointer rather than nothing, and the forwarder returns it as ICU does.
U_CAPI UText* U_EXPORT2 utext_close(UText* ut) {
    OCULANT_ICU_FORWARD(utext_close, ut);
}

// The instance returned is owned by ICU and has no close forwarder.
U_CAPI const UNormalizer2* U_EXPORT2 unorm2_getNFCInstance(UErrorCode* pErrorCode) {
    OCULANT_ICU_FORWARD(unorm2_getNFCInstance, pErrorCode);
}

U_CAPI int32_t U_EXPORT2 unorm2_normalize(const UNormalizer2* norm2, const UChar* src, int32_t length,
                                          UChar* dest, int32_t capacity, UErrorCode* pErrorCode) {
    OCULANT_ICU_FORWARD(unorm2_normalize, norm2, src, length, dest, capacity, pErrorCode);
}

U_CAPI UBool U_EXPORT2 u_isUWhiteSpace(UChar32 c) {
    OCULANT_ICU_FORWARD(u_isUWhiteSpace, c);
}

U_CAPI int8_t U_EXPORT2 u_charType(UChar32 c) {
    OCULANT_ICU_FORWARD(u_charType, c);
}

// ICU's U8_PREV macros in utf8.h call this function for bytes outside ASCII, so code that uses
// only the macros still needs this forwarder.
U_CAPI UChar32 U_EXPORT2 utf8_prevCharSafeBody(const uint8_t* s, int32_t start, int32_t* pi, UChar32 c,
                                               UBool strict) {
    OCULANT_ICU_FORWARD(utf8_prevCharSafeBody, s, start, pi, c, strict);
}

// UVersionInfo is an array type, so the parameter is a pointer and ICU fills the caller's array in
// place.
U_CAPI void U_EXPORT2 u_getVersion(UVersionInfo versionArray) {
    OCULANT_ICU_FORWARD(u_getVersion, versionArray);
}

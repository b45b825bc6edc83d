/*
 * Converts text to numbers with the C library, but narrows what it accepts beforehand and checks
 * errno, the end pointer and the range afterwards. The output is written only on success, so a
 * caller's default survives a refused text.
 */
#include "common/args.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

bool parseInteger(const char* text, int64_t low, int64_t high, int64_t* value) {
    if (text == nullptr || *text == '\0') return false;
    const char* digits = text;
    bool negative = false;
    // The sign is taken off here and applied after the conversion, so "-0x10" gives -16. strtoll
    // then yields no negative value, and negating its result cannot overflow.
    if (*digits == '-' || *digits == '+') {
        negative = *digits == '-';
        ++digits;
    }
    int base = 10;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits += 2;
    }
    // strtoll would accept blanks and a second sign: only digits may follow.
    if (*digits == '\0' || std::strchr("+- \t", *digits) != nullptr) return false;
    errno = 0;
    char* end = nullptr;
    const long long magnitude = std::strtoll(digits, &end, base);
    if (errno != 0 || end == digits || *end != '\0') return false;
    const long long parsed = negative ? -magnitude : magnitude;
    if (parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

bool parseReal(const char* text, double low, double high, double* value) {
    if (text == nullptr || *text == '\0') return false;
    // Decimal only: strtod would also take blanks, hex ("0x10" as 16) and "inf".
    if (std::strspn(text, "0123456789.eE+-") != std::strlen(text)) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    // A value too large for a double, such as "1e999", sets errno; text left over, as in "1.5-2",
    // leaves end short of the terminator.
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(parsed)) return false;
    if (parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

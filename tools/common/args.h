// Strict parsing of command-line numbers for the tools: the whole text must be the number and
// lie within the range given. Integers are decimal, or hexadecimal after "0x"; reals are
// decimal only.
#ifndef BRIX_TOOLS_ARGS_H
#define BRIX_TOOLS_ARGS_H

#include <cstdint>

bool parseInteger(const char* text, int64_t low, int64_t high, int64_t* value);
bool parseReal(const char* text, double low, double high, double* value);

#endif
